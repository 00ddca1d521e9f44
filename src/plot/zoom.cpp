#include "core/form1.h"

namespace lumentrace {

// Placeholder until this subsystem lands.
void Form1::Widescreen() {}
void Form1::ZoomIn(float) {}
void Form1::HScroll1_Change() {}
void Form1::HScroll1_Scroll() {}
void Form1::HScroll2_Change() {}
void Form1::HScroll2_Scroll() {}
void Form1::ZoomInClick(float) {}
void Form1::ReturnToFullView(float) {}
void Form1::WriteWidthReadout() {}
}  // namespace lumentrace
