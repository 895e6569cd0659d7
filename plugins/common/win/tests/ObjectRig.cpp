/*
 * Reads the window of a checker built into the test into rows that tests compare, and feeds audio
 * through its effect record. Controls walks every control by index, and the *At helpers read one
 * control and record a test failure when it is not of the expected class. The fixture keeps the
 * checker, the effect record and the window it took from it, and checks the counter rows' texts
 * and colours at the indices it was given.
 */
#include "ObjectRig.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>

namespace kestrum_test
{

std::ostream& operator<<(std::ostream& out, const ControlRow& row)
{
    return out << row.kind << " (" << row.rect.L << ", " << row.rect.T << ", " << row.rect.R << ", "
               << row.rect.B << ") param " << row.param << " tooltip \"" << row.tooltip << "\" \""
               << row.content << "\" colour (" << row.colour.A << ", " << row.colour.R << ", " << row.colour.G
               << ", " << row.colour.B << ") align " << row.align;
}

std::vector<ControlRow> Controls(IGraphics& graphics)
{
    std::vector<ControlRow> rows;
    for (int i = 0; i < graphics.NControls(); ++i)
    {
        IControl* control = graphics.GetControl(i);
        // Kind and content start empty and the colour default; only text controls fill in colour
        // and alignment, so every other kind compares with those defaults.
        ControlRow row{"", control->GetRECT(), control->ParamIdx(), control->GetTooltip(), "", IColor()};
        // The first matching cast decides the kind, so a control that is several of these classes
        // is reported by the earliest check.
        if (dynamic_cast<IPanelControl*>(control) != nullptr)
            row.kind = "panel";
        else if (dynamic_cast<IBitmapControl*>(control) != nullptr)
            row.kind = "bitmap";
        else if (auto* file = dynamic_cast<IFileSelectorControl*>(control))
        {
            row.kind = "file";
            file->GetLastSelectedFileForPlug(&row.content);
        }
        else if (auto* text = dynamic_cast<ITextControl*>(control))
        {
            row.kind = "text";
            const IText style = text->GetIText();
            // A failed font check is recorded with the control's index, but the row is still built
            // and the walk goes on.
            EXPECT_EQ("Verdana", style.mFont) << i;
            EXPECT_EQ(15, style.mSize) << i;
            EXPECT_EQ(IText::kStyleNormal, style.mStyle) << i;
            row.content = text->GetText();
            row.colour = style.mColor;
            row.align = style.mAlign;
        }
        rows.push_back(row);
    }
    return rows;
}

std::string TextAt(IGraphics& graphics, int index)
{
    auto* text = dynamic_cast<ITextControl*>(graphics.GetControl(index));
    EXPECT_NE(nullptr, text) << index;
    // When the control is not a text, a failure is recorded and an empty string returned, so
    // callers need no null check.
    return text != nullptr ? text->GetText() : std::string();
}

IColor ColourAt(IGraphics& graphics, int index)
{
    auto* text = dynamic_cast<ITextControl*>(graphics.GetControl(index));
    EXPECT_NE(nullptr, text) << index;
    return text != nullptr ? text->GetTextColor() : IColor();
}

int FrameAt(IGraphics& graphics, int index)
{
    auto* led = dynamic_cast<IBitmapControl*>(graphics.GetControl(index));
    EXPECT_NE(nullptr, led) << index;
    // -1 stands for a control that is not a bitmap control.
    return led != nullptr ? led->CurrentFrame() : -1;
}

void Feed(AEffect* effect, std::vector<kestrum_test::MarkingEncoder>& encoders, int64_t frames, int blockSize)
{
    for (int64_t done = 0; done < frames;)
    {
        // Every block is blockSize long except the last: for 10000 frames in blocks of 4096, the
        // blocks are 4096, 4096 and 1808.
        const auto count = static_cast<int32_t>(std::min<int64_t>(blockSize, frames - done));
        std::vector<std::vector<double>> block;
        std::vector<double*> channels;
        for (auto& encoder : encoders)
            block.push_back(encoder.Take(count));
        for (auto& channel : block)
            channels.push_back(channel.data());
        // The same pointers are passed as input and output, so the effect works in place on
        // buffers that are dropped after the call.
        effect->processDoubleReplacing(effect, channels.data(), channels.data(), count);
        done += count;
    }
}

// effect and graphics are read from plug, so plug must come first in the header's member order,
// which it does.
CheckerObjectFixture::CheckerObjectFixture(std::unique_ptr<KestrumChecker> checker, CounterRowControls rows)
    : plug(std::move(checker)), effect(plug->GetAEffect()), graphics(plug->GetGUI()), mRows(std::move(rows))
{
}

void CheckerObjectFixture::Mains(bool on)
{
    effect->dispatcher(effect, effMainsChanged, 0, on ? 1 : 0, nullptr, 0.f);
}

std::vector<std::string> CheckerObjectFixture::RowTexts()
{
    std::vector<std::string> texts;
    // The error row's indices come first, then the total row's, each in its vector's order.
    for (const std::vector<int>* row : {&mRows.errorRow, &mRows.totalRow})
        for (const int index : *row)
            texts.push_back(TextAt(*graphics, index));
    return texts;
}

void CheckerObjectFixture::ExpectRowColours(const IColor& errorRow, const IColor& totalRow)
{
    for (const int index : mRows.errorRow)
        EXPECT_EQ(errorRow, ColourAt(*graphics, index)) << index;
    for (const int index : mRows.totalRow)
        EXPECT_EQ(totalRow, ColourAt(*graphics, index)) << index;
    // The title is always checked against grey, whatever colours the rows are given.
    EXPECT_EQ(kGrey, ColourAt(*graphics, mRows.title));
}

kestrum_test::MarkingEncoder ErrorsEvery(int64_t first, int64_t spacing, int count, uint32_t seed)
{
    kestrum_test::MarkingEncoder encoder(kestrum_test::NoiseAudio(seed));
    for (int i = 0; i < count; ++i)
        encoder.FlipAt(first + i * spacing);
    return encoder;
}

} // namespace kestrum_test
