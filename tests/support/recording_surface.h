#pragma once
// A PlotSurface that only records its calls: the tests and benchmarks draw on it and
// read back what was drawn, in order.

#include <string>
#include <vector>

#include "mainwindow/surface.h"

namespace lumentrace {

struct SurfaceCall {
    enum class Op { SetScale, Clear, SetPenWidth, DrawLine, DrawPoint, DrawCircle, SetPointer, TakeFocus };
    Op op;
    float a = 0, b = 0, c = 0, d = 0;  // positions or scale bounds, by operation
    Rgb colour{};
    int penWidth = 0;  // pen width in force (the argument, for SetPenWidth)
    PlotPointer pointer = PlotPointer::Arrow;
};

class RecordingSurface : public PlotSurface {
public:
    void SetScale(float left, float top, float right, float bottom) override;
    void Clear() override;
    void SetPenWidth(int width) override;
    void DrawLine(float x1, float y1, float x2, float y2, Rgb colour) override;
    void DrawPoint(float x, float y, Rgb colour) override;
    void DrawCircle(float x, float y, float radius, Rgb colour) override;
    float UserWidth() const override { return right_ - left_; }
    void SetPointer(PlotPointer pointer) override;
    void TakeFocus() override;

    std::vector<SurfaceCall> calls;
    // When false, only the counters below move: for benchmarks of long sessions.
    bool keepCalls = true;
    long clears = 0;
    long focusTaken = 0;
    int penWidth = 1;
    PlotPointer pointer = PlotPointer::Arrow;
    float left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;

    void Reset() { calls.clear(); }
    // The calls since the last Clear (what the picture now shows).
    std::vector<SurfaceCall> Picture() const;
    std::vector<SurfaceCall> Filter(SurfaceCall::Op op) const;

private:
    void Record(SurfaceCall call);
};

}  // namespace lumentrace
