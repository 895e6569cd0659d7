// One parameter of a plug-in: its kind, range, default and current value, and what a host shows
// for it. The value is read by the GUI thread and written under the plug-in lock or by a control,
// so it is kept atomically.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

class IParam
{
public:
    enum EParamType
    {
        kTypeNone,
        kTypeBool,
        kTypeInt,
        kTypeEnum,
        kTypeDouble
    };

    // A parameter that nobody initialised is the framework's plain parameter: 0..1, step 1.
    IParam() = default;
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    void InitInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label = "");
    void InitDouble(const char* name, double defaultValue, double minValue, double maxValue, double step,
                    const char* label = "");

    // Plain value, clamped to the range and rounded to the step of integer kinds.
    void Set(double value);
    void SetNormalized(double normalizedValue);
    void SetToDefault() { Set(mDefault); }

    double Value() const { return mValue.load(); }
    int Int() const { return static_cast<int>(Value()); }
    bool Bool() const { return Int() != 0; }
    double GetNormalized() const { return GetNormalized(Value()); }
    double GetNormalized(double plainValue) const;
    double GetNonNormalized(double normalizedValue) const;

    EParamType Type() const { return mType; }
    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetStep() const { return mStep; }
    double GetDefault() const { return mDefault; }
    double GetDefaultNormalized() const { return GetNormalized(mDefault); }
    // Discrete steps across the range as VST 3 counts them; 0 for a continuous parameter.
    int GetStepCount() const;

    const char* GetNameForHost() const { return mName.c_str(); }
    const char* GetLabelForHost() const { return mLabel.c_str(); }
    std::string GetDisplayForHost() const { return GetDisplayForHost(Value()); }
    std::string GetDisplayForHost(double plainValue) const;
    // Parses a host's text into a plain value; false when the text holds no number.
    bool ParseDisplay(const char* text, double& plainValue) const;

private:
    double Constrain(double value) const;

    EParamType mType = kTypeNone;
    std::string mName;
    std::string mLabel;
    double mMin = 0.0;
    double mMax = 1.0;
    double mStep = 1.0;
    double mDefault = 0.0;
    std::atomic<double> mValue{0.0};
};
