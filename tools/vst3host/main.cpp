// vst3host <module.vst3> [--editor <capture.bmp>]
// Loads a VST 3 module as a host does, prints the factory's and each class's information, creates
// the first class, prints its buses and parameters, processes silence in 32 and 64 bit, and
// optionally opens the editor and writes its picture to a file.
#include "Vst3Host.h"

#include <cstdio>
#include <cwchar>

#include <vq/wincapture/Input.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
void PrintBuses(IComponent* component, BusDirection direction, const char* label)
{
    for (int32 i = 0; i < component->getBusCount(kAudio, direction); ++i)
    {
        BusInfo info{};
        component->getBusInfo(kAudio, direction, i, info);
        std::printf("%s bus %d: %d channels\n", label, i, info.channelCount);
    }
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
    {
        std::fwprintf(stderr, L"usage: vst3host <module.vst3> [--editor <capture.bmp>]\n");
        return 2;
    }
    const bool editor = argc >= 4 && std::wcscmp(argv[2], L"--editor") == 0;
    auto module = TestHost::Vst3Module::Load(argv[1]);
    if (!module)
    {
        std::fwprintf(stderr, L"cannot load %ls\n", argv[1]);
        return 1;
    }
    IPluginFactory* factory = module->Factory();
    PFactoryInfo factoryInfo{};
    factory->getFactoryInfo(&factoryInfo);
    std::printf("vendor: %s\nurl: %s\nemail: %s\nflags: 0x%X\n", factoryInfo.vendor, factoryInfo.url,
                factoryInfo.email, static_cast<unsigned>(factoryInfo.flags));
    FUnknownPtr<IPluginFactory2> factory2(factory);
    PClassInfo2 classInfo{};
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        if (!factory2 || factory2->getClassInfo2(i, &classInfo) != kResultOk)
            return 1;
        std::printf("class %d: %s \"%s\" category \"%s\" sub-categories \"%s\" version %s sdk %s\n", i,
                    TestHost::ClassIdHex(classInfo.cid).c_str(), classInfo.name, classInfo.category,
                    classInfo.subCategories, classInfo.version, classInfo.sdkVersion);
    }
    if (factory->countClasses() == 0)
        return 1;
    factory2->getClassInfo2(0, &classInfo);
    auto plugin = TestHost::Vst3Plugin::Create(*module, classInfo.cid);
    if (!plugin)
    {
        std::fwprintf(stderr, L"cannot create the class\n");
        return 1;
    }
    PrintBuses(plugin->Component(), kInput, "input");
    PrintBuses(plugin->Component(), kOutput, "output");
    for (int32 i = 0; i < plugin->Controller()->getParameterCount(); ++i)
        std::printf("parameter %d: \"%s\" = %s\n", i, plugin->ParamTitle(i).c_str(),
                    plugin->ParamDisplay(i).c_str());

    BusInfo input{};
    plugin->Component()->getBusInfo(kAudio, kInput, 0, input);
    const auto channels = static_cast<size_t>(input.channelCount);
    plugin->Start(44100.0, 512, kSample64);
    plugin->SetTimeInfo(0);
    std::vector<std::vector<double>> in64(channels, std::vector<double>(512, 0.0));
    std::vector<std::vector<double>> out64 = in64;
    plugin->Process(in64, out64);
    plugin->Stop();
    plugin->Start(44100.0, 512, kSample32);
    std::vector<std::vector<float>> in32(channels, std::vector<float>(512, 0.f));
    std::vector<std::vector<float>> out32 = in32;
    plugin->Process(in32, out32);
    std::printf("processed: 1024 frames\n");
    if (editor)
    {
        TestHost::HostWindow* window = plugin->OpenEditor();
        if (window == nullptr)
        {
            std::fwprintf(stderr, L"no editor\n");
            return 1;
        }
        vq::wincapture::Pump(100);
        const TestHost::Image image = window->Capture();
        std::printf("editor: %d x %d\n", image.width, image.height);
        if (!image.SaveBmp(argv[3]))
            return 1;
    }
    plugin->Stop();
    return 0;
}
