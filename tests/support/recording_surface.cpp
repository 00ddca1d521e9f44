#include "support/recording_surface.h"

namespace lumentrace {

void RecordingSurface::Record(SurfaceCall call)
{
    call.penWidth = call.op == SurfaceCall::Op::SetPenWidth ? call.penWidth : penWidth;
    if (keepCalls) calls.push_back(call);
}

void RecordingSurface::SetScale(float left, float top, float right, float bottom)
{
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    Record({SurfaceCall::Op::SetScale, left, top, right, bottom});
}

void RecordingSurface::Clear()
{
    ++clears;
    Record({SurfaceCall::Op::Clear});
}

void RecordingSurface::SetPenWidth(int width)
{
    penWidth = width;
    SurfaceCall call{SurfaceCall::Op::SetPenWidth};
    call.penWidth = width;
    Record(call);
}

void RecordingSurface::DrawLine(float x1, float y1, float x2, float y2, Rgb colour)
{
    Record({SurfaceCall::Op::DrawLine, x1, y1, x2, y2, colour});
}

void RecordingSurface::DrawPoint(float x, float y, Rgb colour)
{
    Record({SurfaceCall::Op::DrawPoint, x, y, 0, 0, colour});
}

void RecordingSurface::DrawCircle(float x, float y, float radius, Rgb colour)
{
    Record({SurfaceCall::Op::DrawCircle, x, y, radius, 0, colour});
}

void RecordingSurface::SetPointer(PlotPointer p)
{
    pointer = p;
    SurfaceCall call{SurfaceCall::Op::SetPointer};
    call.pointer = p;
    Record(call);
}

void RecordingSurface::TakeFocus()
{
    ++focusTaken;
    Record({SurfaceCall::Op::TakeFocus});
}

std::vector<SurfaceCall> RecordingSurface::Picture() const
{
    std::vector<SurfaceCall> out;
    for (const auto& call : calls) {
        if (call.op == SurfaceCall::Op::Clear) out.clear();
        else if (call.op == SurfaceCall::Op::DrawLine || call.op == SurfaceCall::Op::DrawPoint ||
                 call.op == SurfaceCall::Op::DrawCircle)
            out.push_back(call);
    }
    return out;
}

std::vector<SurfaceCall> RecordingSurface::Filter(SurfaceCall::Op op) const
{
    std::vector<SurfaceCall> out;
    for (const auto& call : calls)
        if (call.op == op) out.push_back(call);
    return out;
}

}  // namespace lumentrace
