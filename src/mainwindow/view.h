#pragma once
// The controls of the main window as the logic sees them: plain models that a widget
// layer mirrors. Every setter tells the widget through onModelChanged, so what the
// logic writes shows at once.

#include <functional>
#include <string>

#include "mainwindow/colour.h"
#include "mainwindow/scrollbar.h"

namespace lumentrace {

class Control {
public:
    std::function<void()> onModelChanged;
    bool Visible() const { return visible_; }
    void SetVisible(bool v)
    {
        visible_ = v;
        Notify();
    }

protected:
    explicit Control(bool visible = true) : visible_(visible) {}
    void Notify()
    {
        if (onModelChanged) onModelChanged();
    }

private:
    bool visible_;
};

class Label : public Control {
public:
    explicit Label(std::string caption = {}, std::string tooltip = {}, bool visible = true)
        : Control(visible), caption_(std::move(caption)), tooltip_(std::move(tooltip))
    {
    }
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string c)
    {
        caption_ = std::move(c);
        Notify();
    }
    const std::string& Tooltip() const { return tooltip_; }

private:
    std::string caption_;  // Windows-1252
    std::string tooltip_;
};

class TextBox : public Control {
public:
    explicit TextBox(int maxLength = 0) : maxLength_(maxLength) {}
    const std::string& Text() const { return text_; }
    // A text longer than the limit is cut to its first characters, as typing would stop.
    void SetText(std::string t)
    {
        if (maxLength_ > 0 && t.size() > static_cast<size_t>(maxLength_))
            t.resize(static_cast<size_t>(maxLength_));
        text_ = std::move(t);
        Notify();
    }
    int MaxLength() const { return maxLength_; }  // 0: no limit

private:
    std::string text_;  // Windows-1252
    int maxLength_;
};

class Button : public Control {
public:
    explicit Button(std::string caption, Colour background, bool visible = true,
                    bool enabled = true)
        : Control(visible), caption_(std::move(caption)), background_(background),
          enabled_(enabled)
    {
    }
    std::function<void()> onClick;
    const std::string& Caption() const { return caption_; }
    Colour Background() const { return background_; }
    void SetBackground(Colour c)
    {
        background_ = c;
        Notify();
    }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool e)
    {
        enabled_ = e;
        Notify();
    }
    // What the widget calls when the user clicks; a disabled or hidden button does nothing.
    void Click()
    {
        if (enabled_ && Visible() && onClick) onClick();
    }

private:
    std::string caption_;
    Colour background_;
    bool enabled_;
};

// A picture box that only shows a background colour (the hidden indicator boxes).
class ColourBox : public Control {
public:
    explicit ColourBox(Colour background, bool visible) : Control(visible), background_(background)
    {
    }
    Colour Background() const { return background_; }
    void SetBackground(Colour c)
    {
        background_ = c;
        Notify();
    }

private:
    Colour background_;
};

// The plot control's own state besides its drawing surface.
class PlotControl : public Control {
public:
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool e)
    {
        enabled_ = e;
        Notify();
    }

private:
    bool enabled_ = true;
};

enum class WindowPointer { Default, Hourglass };

class WindowModel : public Control {
public:
    WindowPointer Pointer() const { return pointer_; }
    void SetPointer(WindowPointer p)
    {
        pointer_ = p;
        Notify();
    }

private:
    WindowPointer pointer_ = WindowPointer::Default;
};

inline constexpr Colour kScrollBarColour = Colour::System(0);
inline constexpr Colour kDesktopColour = Colour::System(1);
inline constexpr Colour kIndicatorColour = Colour::Rgb(72, 72, 128);
inline constexpr Colour kFilterOnColour = Colour::Rgb(255, 255, 128);

// Every control of the main window that the logic reads or writes, under its form name.
struct MainView {
    // Readouts
    Label Label17{"", "File Name"};  // "  " + base name; empty: no profile loaded
    Label Label9{"", "Brightness"};  // cursor readout
    Label Label18{"", "Plot Width"};
    Label Label1{"Trail Start"};
    Label Label2{"Disappearance"};
    Label Label3{"Reappearance"};
    Label Label4{"Trail End"};
    Label Label5, Label6, Label7, Label8;  // mark positions
    Label Label10, Label11;                // event times
    Label Label13, Label14;                // their uncertainties
    Label Label15;                         // duration
    Label Label19{"", "", false};          // mark count, never shown

    // Inputs
    TextBox EventDate{0};
    TextBox Text1{11};  // exposure start
    TextBox Text2{11};  // exposure end
    TextBox Text3{5};   // ± start uncertainty
    TextBox Text4{5};   // ± end uncertainty

    // Buttons
    Button Load{"LOAD", kScrollBarColour};
    Button Smooth{"GAUSSIAN FILTER", kScrollBarColour};
    Button Back{"BACK", kScrollBarColour};
    Button Export{"SAVE DATA", kScrollBarColour};
    Button Command1{"", Colour::Rgb(192, 192, 192), false};  // shift quiet window left
    Button Command2{"", Colour::Rgb(192, 192, 192), false};  // shift quiet window right
    Button Command3{"", kScrollBarColour, true, false};

    // Scroll bars
    ScrollBar HScroll1;  // pan: value is the first visible sample
    ScrollBar HScroll2;  // zoom: value is the span while zoomed

    // Plot, window, inert boxes
    PlotControl Picture1;
    WindowModel Form1Window;
    ColourBox Picture5{kIndicatorColour, false};
    ColourBox Picture6{kIndicatorColour, false};

    MainView();
};

}  // namespace lumentrace
