// Stands in for a library that has no routines yet, so the tree configures.
