#pragma once
// Front panels in the test's own process: the device manager of the control application, created as
// the main window on the simulated stack (vq_simstack.dll), opens a Vorq::Box per interface. A test
// drives the panels as a user would (clicks posted to the exact windows, the combo lists, message
// boxes and file dialogs answered inside their own modal loops) and compares the vendor requests of
// the stack's request log byte for byte. State changes of an interface are made through the stack's
// control pipe (VQ_SIM_CONTROL of the test's environment).
#include <afxwin.h>

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <vq/sim/RemoteStack.h>

#include "../../../files/tests/config/SimInterfaces.h"
#include "Manager.h"
#include "panels/Box.h"
#include "panels/Combo.h"

namespace frontpanel_test
{

using files_config_test::Request;
using files_config_test::VendorByte;

// A model and ADAT channel count of the simulated family.
struct Model
{
    const char* preset;
    int adat;
    ModelCode code;
    int inputs;
    int outputs;
};
void PrintTo(const Model& model, std::ostream* out);
// Every model code with a front panel, in each of its ADAT modes.
extern const Model AllModels[11];

class FrontPanelFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Plugs one interface named "desk" of the model, opens the manager, and waits for its front panel.
    Vorq::Box& Open(const Model& model, nlohmann::json extra = nlohmann::json::object());
    // Opens the manager on the interfaces already plugged and waits for `panels` front panels.
    void CreateManager(size_t panels = 1);
    void DestroyManager();
    Vorq::Box* Panel(size_t position = 0);

    bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 3000);
    void Pump(DWORD ms);
    // The state-block reads of "desk" so far: one per PollTimer tick.
    size_t StateReads();
    // One PollTimer tick run now: what the interface holds now is shown, without waiting for the timer.
    void Tick(Vorq::Box& box);
    // Waits until the panel's PollTimer has run twice more, so that what the interface holds now is shown.
    void WaitForTicks(Vorq::Box& box, int ticks = 2);

    // The requests of "desk" that change something (vendor and class OUT requests) since the last call.
    std::vector<Request> TakeWrites();

    // A control of the settings panel or of one of its pages, by id.
    CWnd& Control(Vorq::Box& box, UINT id);
    CWnd& InputControl(Vorq::Box& box, UINT id);
    // A click at the centre (or at a point) of a window, and the messages it causes.
    void ClickOn(CWnd& window);
    void ClickAt(CWnd& window, int x, int y);
    // Opens the combo's list and chooses the item at that index in it.
    void ChooseItem(Vorq::Combo& combo, int index);
    // Runs `answer` on the first dialog box of this thread that `matches` while `action` runs (inside the
    // dialog's own modal loop); false when none came.
    bool AnswerDialog(const std::function<bool(HWND)>& matches, const std::function<void(HWND)>& answer,
                      const std::function<void()>& action);
    // The same for a sequence of dialogs: `answer` runs on each new one until it returns true.
    bool AnswerDialogs(const std::function<bool(HWND)>& matches, const std::function<bool(HWND)>& answer,
                       const std::function<void()>& action);
    // The state block bytes of "desk" at offset, through the control pipe.
    void SetStateBytes(size_t offset, const std::vector<uint8_t>& data,
                       const std::vector<uint8_t>& mask = {});

    Vorq::Manager* manager = nullptr;
    std::unique_ptr<vq::sim::RemoteStack> stack;

private:
    // Moves what "desk" received since the last call out of the stack's log (through the control pipe,
    // so that each call costs only the new records) into `unread`, counting the PollTimer ticks.
    void Drain();

    std::vector<Request> unread;
    size_t stateReads = 0;
};

// A dialog box's window text.
std::wstring TitleOf(HWND window);
// The texts of a dialog's static controls, joined.
std::wstring DialogText(HWND dialog);
// The rectangle of a child window in its parent's client coordinates.
CRect ChildRect(const CWnd& child);

} // namespace frontpanel_test
