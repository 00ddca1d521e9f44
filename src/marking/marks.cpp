#include "core/form1.h"

namespace lumentrace {

// Placeholder until this subsystem lands.
void Form1::Picture1_MouseDown(int, int, float, float) {}
void Form1::RefineMarks() {}
void Form1::Back_Click() {}
void Form1::Command1_Click() {}
void Form1::Command2_Click() {}
}  // namespace lumentrace
