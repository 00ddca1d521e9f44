#include "core/form1.h"

namespace lumentrace {

// Placeholder until this subsystem lands.
void Form1::Picture1_MouseMove(int, int, float, float) {}
void Form1::Picture1_KeyDown(int, int) {}
}  // namespace lumentrace
