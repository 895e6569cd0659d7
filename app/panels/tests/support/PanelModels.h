#pragma once
// The interfaces that have a front panel, each model code in each ADAT mode it has, with what the
// panels' tests expect of each: the counts, the sizes and the bitmaps the panel and its pages are drawn
// on. One row per suite of the front-panel and page tests (PANEL_MODEL_SUITES).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include <halvex/Models.h>

namespace panels_test
{

struct PanelModel
{
    const char* preset; // the simulated stack's preset
    int adatChannels;
    ModelCode code;
    int inputs;     // analogue inputs
    int outputs;    // analogue outputs
    int routes;     // output routes, the headphones' included
    int frontWidth; // the front-panel window's width
    int pageWidth;  // the page area's width on the front panel
    // The resource ids of the bitmaps the panel and its pages are drawn on.
    uint32_t frontSkin;
    uint32_t inputsSkin;
    uint32_t outputsSkin;
    uint32_t mixerSkin;
};

inline constexpr size_t PanelModelCount = 11;
extern const PanelModel PanelModels[PanelModelCount];
// The largest: model code 6 with 8 ADAT channels.
const PanelModel& LargestPanelModel();
// "nimbra2_adat4": the preset and ADAT mode, as the row's suites are named.
std::string PanelModelName(const PanelModel& model);
void PrintTo(const PanelModel& model, std::ostream* out);

} // namespace panels_test

// One instantiation per row of the table, each its own suite (nimbra2_adat4/Suite.Case/0), so that the
// cases of a model run together and can share what the first of them opens.
#define PANEL_MODEL_SUITES(Suite)                                                                            \
    INSTANTIATE_TEST_SUITE_P(nimbra1_adat0, Suite, testing::Values(panels_test::PanelModels[0]));            \
    INSTANTIATE_TEST_SUITE_P(nimbra2_adat0, Suite, testing::Values(panels_test::PanelModels[1]));            \
    INSTANTIATE_TEST_SUITE_P(nimbra2_adat4, Suite, testing::Values(panels_test::PanelModels[2]));            \
    INSTANTIATE_TEST_SUITE_P(nimbra2_adat8, Suite, testing::Values(panels_test::PanelModels[3]));            \
    INSTANTIATE_TEST_SUITE_P(quorvel_adat0, Suite, testing::Values(panels_test::PanelModels[4]));            \
    INSTANTIATE_TEST_SUITE_P(morvane_adat0, Suite, testing::Values(panels_test::PanelModels[5]));            \
    INSTANTIATE_TEST_SUITE_P(morvane_adat4, Suite, testing::Values(panels_test::PanelModels[6]));            \
    INSTANTIATE_TEST_SUITE_P(morvane_adat8, Suite, testing::Values(panels_test::PanelModels[7]));            \
    INSTANTIATE_TEST_SUITE_P(ombrel_adat0, Suite, testing::Values(panels_test::PanelModels[8]));             \
    INSTANTIATE_TEST_SUITE_P(ombrel_adat4, Suite, testing::Values(panels_test::PanelModels[9]));             \
    INSTANTIATE_TEST_SUITE_P(ombrel_adat8, Suite, testing::Values(panels_test::PanelModels[10]))
