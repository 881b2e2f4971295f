// Sets an environment variable for one test (nullptr unsets it) and puts
// the earlier value back.
#pragma once

#include <cstdlib>
#include <string>

struct EnvWired {
    std::string name, before;
    bool had;
    EnvWired(const char* var, const char* value) : name(var) {
        const char* v = getenv(var);
        had = v != nullptr;
        if (had) before = v;
        set(value);
    }
    ~EnvWired() { set(had ? before.c_str() : nullptr); }
    void set(const char* value) const {
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
};
