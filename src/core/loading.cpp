#include "core/form1.h"

namespace lumentrace {

// Placeholder until this subsystem lands.
bool Form1::LoadProfile(const std::string&, const std::string&) { return false; }
bool Form1::LoadFromDialog(const std::string&, const std::string&) { return false; }
void Form1::Load_Click() {}
}  // namespace lumentrace
