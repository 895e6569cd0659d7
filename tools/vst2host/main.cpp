// vst2host <module.dll> [--entry main] [--editor <capture.bmp>]
// Loads a VST 2 module as a host does, prints what a host asks of it, processes a block of
// silence in 32 and 64 bit, and optionally opens the editor and writes its picture to a file.
#include "Vst2Host.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include <vq/wincapture/Input.h>

// Exit codes: 2 for bad usage; 1 when loading, creation, the editor or the capture fails; 0
// otherwise.
int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
    {
        std::fwprintf(stderr, L"usage: vst2host <module.dll> [--entry main] [--editor <capture.bmp>]\n");
        return 2;
    }
    const char* entry = "VSTPluginMain";
    std::wstring capture;
    // Options are read in pairs starting at argv[2]; a trailing option without a value is ignored,
    // and --entry with any value other than main keeps the default.
    for (int i = 2; i + 1 < argc; i += 2)
    {
        if (std::wcscmp(argv[i], L"--entry") == 0 && std::wcscmp(argv[i + 1], L"main") == 0)
            entry = "main";
        else if (std::wcscmp(argv[i], L"--editor") == 0)
            capture = argv[i + 1];
    }
    auto module = TestHost::Vst2Module::Load(argv[1]);
    if (!module)
    {
        // GetLastError is read straight after the failed load, before other calls can change it.
        std::fwprintf(stderr, L"cannot load %ls (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    // Declared after module, so it is destroyed first: its effClose runs while the module is still
    // loaded.
    auto effect = TestHost::Vst2Effect::Create(*module, entry);
    if (!effect)
    {
        std::fwprintf(stderr, L"%hs returned no effect\n", entry);
        return 1;
    }
    AEffect* raw = effect->Raw();
    // effOpen is sent before any query of names, parameters or programs.
    effect->Open();
    std::printf("name: %s\nvendor: %s\nproduct: %s\nversion: %ld\nunique id: 0x%08X\n",
                effect->EffectName().c_str(), effect->VendorString().c_str(), effect->ProductString().c_str(),
                static_cast<long>(effect->Dispatch(effGetVendorVersion)),
                static_cast<unsigned>(raw->uniqueID));
    std::printf("inputs: %d\noutputs: %d\nflags: 0x%X\n", raw->numInputs, raw->numOutputs,
                static_cast<unsigned>(raw->flags));
    for (int i = 0; i < raw->numParams; ++i)
        std::printf("parameter %d: \"%s\" = %s %s\n", i, effect->ParamName(i).c_str(),
                    effect->ParamDisplay(i).c_str(), effect->ParamLabel(i).c_str());
    for (int i = 0; i < raw->numPrograms; ++i)
        std::printf("program %d: \"%s\"\n", i, effect->ProgramName(i).c_str());

    effect->SetSampleRate(44100.f);
    effect->SetBlockSize(512);
    effect->Resume();
    effect->SetTimeInfo(0.0);
    // One zeroed 512-frame channel per declared input, matching the block size set just above.
    std::vector<std::vector<float>> single(static_cast<size_t>(raw->numInputs), std::vector<float>(512, 0.f));
    std::vector<std::vector<double>> twice(static_cast<size_t>(raw->numInputs),
                                           std::vector<double>(512, 0.0));
    effect->Process(single);
    effect->Process(twice);
    // 512 frames in 32 bit plus 512 frames in 64 bit.
    std::printf("processed: 1024 frames\n");
    if (!capture.empty())
    {
        TestHost::HostWindow* window = effect->OpenEditor();
        if (window == nullptr)
        {
            std::fwprintf(stderr, L"no editor\n");
            return 1;
        }
        // The message pump runs again, with argument 100, before the editor window's pixels are
        // captured.
        vq::wincapture::Pump(100);
        const TestHost::Image image = window->Capture();
        std::printf("editor: %d x %d\n", image.width, image.height);
        if (!image.SaveBmp(capture))
            return 1;
    }
    effect->Suspend();
    return 0;
}
