#include "core/form1.h"

namespace lumentrace {

// Placeholder until this subsystem lands.
double Form1::FindEdge(float) { return 0; }
double Form1::RefineEdge(double) { return 0; }
double Form1::FindBump(float) { return 0; }
}  // namespace lumentrace
