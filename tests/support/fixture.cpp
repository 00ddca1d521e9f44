#include "support/fixture.h"

namespace lumentrace::test {

void Fixture::SetProfile(const std::vector<float>& values, const std::string& name)
{
    for (size_t i = 0; i < values.size(); ++i) {
        form.Samples[i].Raw = values[i];
        form.Samples[i].Work = values[i];
    }
    form.LastIndex = static_cast<int16_t>(values.size() - 1);
    form.PlotWidth = form.LastIndex;
    form.Label17.SetCaption(name);
}

void Fixture::Fill(int from, int to, float value)
{
    for (int i = from; i <= to; ++i) {
        form.Samples[static_cast<size_t>(i)].Raw = value;
        form.Samples[static_cast<size_t>(i)].Work = value;
    }
}

void DeclareTimesComputed(Form1& form)
{
    form.EventTimes = TimesStatus::Computed;
    form.EventTimesBasis = form.CurrentTimesBasis();
    form.EventTimesShown = {form.Label10.Caption(), form.Label11.Caption(),
                            form.Label13.Caption(), form.Label14.Caption()};
}

}  // namespace lumentrace::test
