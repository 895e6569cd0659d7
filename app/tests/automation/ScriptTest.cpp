// A VBScript run by the system's script host creates "Brevant.Application", reads every getter and
// sets every setter; its output and the interface's request log are compared line by line and byte
// for byte. The script host ends with 0 whatever happens, so the script's last line is a marker.
#include "AutomationFixture.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <halvex/StateBlockLayout.h>
#include <nlohmann/json.hpp>
#include <vq/sim/Hex.h>

#include <CapturedRun.h>

#include "MemberCases.h"

using Halvex::VendorRequestCode;
namespace GlobalValue = Halvex::GlobalValue;

namespace automation_test
{

namespace Layout = Halvex::StateBlockLayout;

namespace
{

constexpr char EndMarker[] = "BREVANT-SCRIPT-END";

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

std::string Call(const wchar_t* name, const std::vector<long>& arguments)
{
    std::string call = Narrow(name);
    if (arguments.empty())
        return call;
    call += "(";
    for (size_t i = 0; i < arguments.size(); ++i)
        call += (i != 0 ? ", " : "") + std::to_string(arguments[i]);
    return call + ")";
}

// The script and the lines it must print.
struct Script
{
    std::string text;
    std::vector<std::string> output;
};

Script MembersScript()
{
    Script script;
    std::ostringstream text;
    const auto echo = [&](const std::string& label, const std::string& expression,
                          const std::string& expected) {
        text << "WScript.Echo \"" << label << "=\" & " << expression << "\r\n";
        script.output.push_back(label + "=" + expected);
    };
    text << "Option Explicit\r\nDim b\r\nSet b = CreateObject(\"Brevant.Application\")\r\n";
    echo("IsConnected", "b.IsConnected", "True");
    echo("Name", "b.Name", "Nimbra 2");
    echo("FirmwareVersion", "b.FirmwareVersion", "1.06.4294967295");
    for (const GetterCase& c : GetterCases())
        echo(Call(c.name, c.arguments), "CLng(b." + Call(c.name, c.arguments) + ")",
             std::to_string(c.expected));
    for (const SetterCase& c : SetterCases())
        text << "b." << Call(c.name, c.arguments) << " = " << c.value << "\r\n";
    text << "b.Save\r\n";
    text << "On Error Resume Next\r\nb.Name = \"x\"\r\n";
    echo("ReadOnly", "Err.Number & \" \" & Err.Description", "383 The property is read-only.");
    text << "Err.Clear\r\nOn Error GoTo 0\r\n";
    echo("Load", "b.Load(\"\")", "False");
    text << "Set b = Nothing\r\nWScript.Echo \"" << EndMarker << "\"\r\n";
    script.output.push_back(EndMarker);
    script.text = text.str();
    return script;
}

std::wstring WorkingFile(const wchar_t* name)
{
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    return std::wstring(folder) + L"\\" + name;
}

// Runs the script host on the file and gives its standard output's lines; false when it did not end.
bool RunScriptHost(const std::wstring& script, std::vector<std::string>& lines)
{
    const common_test::CapturedRun run =
        common_test::RunCapturingOutput(L"cscript.exe //nologo \"" + script + L"\"", 60000);
    if (!run.started)
        return false;
    std::istringstream stream(run.output);
    for (std::string line; std::getline(stream, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The system's own diagnostics on standard error are not the script's.
        if (line.find(":err:") == std::string::npos && line.find(":fixme:") == std::string::npos)
            lines.push_back(line);
    }
    return run.ended;
}

class ScriptTest : public AutomationFixture
{
};

TEST_F(ScriptTest, AScriptReadsAndSetsEveryMember)
{
    // The interface's block as the preset makes it, with the crafted settings and a revision above
    // the signed range, becomes the scenario of the script's server.
    std::vector<uint8_t> block;
    {
        Server probe(OneInterface);
        ASSERT_NE(probe.Object(), nullptr);
        ASSERT_TRUE(UseCraftedBlock(probe, &block));
    }
    block[Layout::FirmwareMajor] = 1;
    block[Layout::FirmwareMajor + 1] = 0;
    block[Layout::FirmwareMinor] = 6;
    block[Layout::FirmwareMinor + 1] = 0;
    block[Layout::FirmwareRevision] = block[Layout::FirmwareRevision + 1] =
        block[Layout::FirmwareRevision + 2] = block[Layout::FirmwareRevision + 3] = 0xFF;
    brevant_test::UseScenario(R"({"name": "desk", "preset": "nimbra2", "serial": "00042", "stateBlock": ")" +
                              vq::sim::HexString(block) + R"("})");
    const std::wstring log = WorkingFile(L"automation_script_requests.log");
    DeleteFileW(log.c_str());
    SetEnvironmentVariableW(L"VQ_SIM_REQUEST_LOG", log.c_str());
    SetEnvironmentVariableW(vq::sim::RemoteStack::ControlVariable,
                            vq::sim::RemoteStack::UniqueName().c_str());

    const Script script = MembersScript();
    const std::wstring path = WorkingFile(L"automation_members.vbs");
    std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc) << script.text;
    std::vector<std::string> lines;
    const bool ended = RunScriptHost(path, lines);
    SetEnvironmentVariableW(L"VQ_SIM_REQUEST_LOG", nullptr);
    ASSERT_TRUE(ended);
    EXPECT_EQ(lines.size(), script.output.size());
    for (size_t i = 0; i < std::min(lines.size(), script.output.size()); ++i)
        EXPECT_EQ(lines[i], script.output[i]) << "line " << i + 1;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), EndMarker);

    std::vector<std::string> expected;
    for (const SetterCase& c : SetterCases())
        expected.push_back(c.request);
    expected.push_back(Vendor(VendorRequestCode::Global, GlobalValue::SaveSettings, 0, {}));
    std::vector<std::string> writes;
    std::ifstream file(log.c_str());
    for (std::string line; std::getline(file, line);)
    {
        const auto record = nlohmann::json::parse(line);
        const std::string setup = record.at("setup").get<std::string>();
        if (record.at("interface") == "desk" && setup.rfind("41", 0) == 0)
            writes.push_back(setup + "|" + record.value("data", std::string{}));
    }
    EXPECT_EQ(writes, expected);
}

} // namespace

} // namespace automation_test
