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
#include <optional>
#include <string>
#include <vector>

#include <vq/sim/RemoteStack.h>

#include "../../../files/tests/config/SimInterfaces.h"
#include "Input.h"
#include "Manager.h"
#include "PanelModels.h"
#include "panels/Box.h"
#include "panels/Combo.h"

namespace frontpanel_test
{

using files_config_test::Request;
using files_config_test::VendorByte;
using panels_test::AnswerDialog;
using panels_test::AnswerDialogs;
using panels_test::ChooseItem;
using panels_test::ClickAt;
using panels_test::ClickOn;
using panels_test::DragOn;
using panels_test::PanelModel;
using panels_test::Settle;
using panels_test::TypeInto;

class FrontPanelFixture : public testing::Test
{
protected:
    // A fresh stack and profile, no manager.
    void SetUp() override;
    void TearDown() override;

    // Plugs one interface named "desk" of the model, opens the manager, and waits for its front panel.
    Vorq::Box& Open(const PanelModel& model, nlohmann::json extra = nlohmann::json::object());
    // Opens the manager on the interfaces already plugged and waits for `panels` front panels.
    static void CreateManager(size_t panels = 1);
    static void DestroyManager();
    static Vorq::Box* Panel(size_t position = 0);

    static bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 3000);
    // The state-block reads of "desk" so far: one per PollTimer tick.
    size_t StateReads();
    // One PollTimer tick run now: what the interface holds now is shown, without waiting for the timer.
    void Tick(Vorq::Box& box);
    // Waits until the panel's own PollTimer has run `ticks` more times.
    void WaitForTicks(Vorq::Box& box, int ticks = 2);

    // The requests of "desk" that change something (vendor and class OUT requests) since the last call.
    std::vector<Request> TakeWrites();

    // A control of the settings panel or of one of its pages, by id.
    CWnd& Control(Vorq::Box& box, UINT id);
    CWnd& InputControl(Vorq::Box& box, UINT id);
    // The state block bytes of "desk" at offset, through the control pipe.
    void SetStateBytes(size_t offset, const std::vector<uint8_t>& data,
                       const std::vector<uint8_t>& mask = {});

    // The manager open now; it outlives a case only in a ModelPanelTest.
    static Vorq::Manager* manager;
    std::unique_ptr<vq::sim::RemoteStack> stack;

private:
    // Moves what "desk" received since the last call out of the stack's log (through the control pipe,
    // so that each call costs only the new records) into `unread`, counting the PollTimer ticks.
    void Drain();

    std::vector<Request> unread;
    size_t stateReads = 0;
};

// The settings that the driver keeps for an interface apart from its state block (in its parameters,
// which only a reset of the stack clears).
struct DriverSettings
{
    uint32_t sampleRate;
    uint32_t bufferSize;
    uint8_t framesPerUrb;

    bool operator==(const DriverSettings&) const = default;
};
DriverSettings ReadDriverSettings(Vorq::Device& device);
void PrintTo(const DriverSettings& settings, std::ostream* os);

// The cases of one model share its front panel: the first case opens it, each later one finds it with
// the interface's state block and driver settings as they were when the panel opened, the profile
// cleared, the input page shown and one tick run; the suite's end closes it. A case runs alone or in
// any order just the same. Each model is a suite of its own (PANEL_MODEL_SUITES), so that the cases of
// a model run together.
class ModelPanelTest : public FrontPanelFixture, public testing::WithParamInterface<PanelModel>
{
protected:
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    Vorq::Box& Box() { return *Panel(); }
    // Closes the panel, clears the profile and opens the manager again, for a case about the opening.
    void ReopenWithoutProfile();

private:
    // Sets the sample rate and buffer size back in place. A changed frames per URB takes effect only
    // across a re-enumeration, which replaces the panel: then the panel is opened afresh.
    bool RestoreDriverSettings();

    struct Opened
    {
        std::vector<uint8_t> block;
        DriverSettings settings;
    };
    static std::optional<Opened> opened;
};

// A dialog box's window text.
std::wstring TitleOf(HWND window);
// The texts of a dialog's static controls, joined.
std::wstring DialogText(HWND dialog);
// The rectangle of a child window in its parent's client coordinates.
CRect ChildRect(const CWnd& child);

} // namespace frontpanel_test
