// The headless host: no screen, no keys. Tests read pc_vid() and push key words.
#include "platform/pc/pc.h"

namespace {

struct HeadlessHost : Host {};

}  // namespace

Host* host_headless_create() {
    return new HeadlessHost;
}
