#include "core/form1.h"

namespace lumentrace {

// Placeholder until this subsystem lands.
void Form1::EstimateScatter() {}
}  // namespace lumentrace
