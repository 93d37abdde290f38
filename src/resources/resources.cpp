// Temporary stand-in until the artwork lands: 1 x 1 BMPs.
#include "resources.h"

namespace plix::resources {
namespace {
const unsigned char kTiny[] = {'B','M',58,0,0,0,0,0,0,0,54,0,0,0,40,0,0,0,1,0,0,0,1,0,0,0,1,0,24,0,0,0,0,0,4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,255,255,255,0};
}
Blob icon() { return {kTiny, sizeof kTiny}; }
Blob startup() { return {kTiny, sizeof kTiny}; }
Blob banner() { return {kTiny, sizeof kTiny}; }
Blob placeholder() { return {kTiny, sizeof kTiny}; }
}  // namespace plix::resources
