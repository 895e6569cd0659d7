/*
 * Pins down the model-code tables row by row. For each code, named or not (3, 4, 9 and 0xFFFF), it
 * checks the family and the front-panel, streaming and ADAT-mode flags. It then checks what
 * ProfileOf derives from a model together with the block's ADAT count. Codes without a family
 * report no properties, with one exception: Sefira streams although it has no family and no front
 * panel.
 */
#include <devicelib/ModelFamily.h>

#include <gtest/gtest.h>

namespace
{

namespace Model = Halvex::Model;

struct FamilyCase
{
    ModelCode model;
    ModelFamily family;
    bool frontPanel;
    bool streams;
    bool adatModes;
};

TEST(ModelFamily, EveryCodeHasItsFamilyAndProperties)
{
    const FamilyCase cases[] = {
        {Model::Bootloader, ModelFamily::None, false, false, false},
        {Model::Nimbra1, ModelFamily::Small, true, true, false},
        {Model::Nimbra2, ModelFamily::Small, true, true, true},
        {3, ModelFamily::None, false, false, false},
        {4, ModelFamily::None, false, false, false},
        {Model::Quorvel, ModelFamily::Large, true, true, false},
        {Model::Morvane, ModelFamily::Large, true, true, true},
        {Model::Ombrel, ModelFamily::Large, true, true, true},
        {Model::Sefira, ModelFamily::None, false, true, false},
        {9, ModelFamily::None, false, false, false},
        {0xFFFF, ModelFamily::None, false, false, false},
    };
    for (const FamilyCase& c : cases)
    {
        // Each failure names the model code, so the table row that broke can be found directly.
        EXPECT_EQ(FamilyOf(c.model), c.family) << "model " << c.model;
        EXPECT_EQ(HasFrontPanel(c.model), c.frontPanel) << "model " << c.model;
        EXPECT_EQ(IsStreamingModel(c.model), c.streams) << "model " << c.model;
        EXPECT_EQ(HasAdatModes(c.model), c.adatModes) << "model " << c.model;
    }
}

struct ProfileCase
{
    ModelCode model;
    uint8_t adatCount;
    PanelSkin skin;
    uint8_t adatStrips;
    uint8_t adatInputStrips;
};

TEST(ModelFamily, ProfileFollowsFamilyAndAdatCount)
{
    const ProfileCase cases[] = {
        {Model::Nimbra1, 0, PanelSkin::Small, 0, 0},
        {Model::Nimbra1, 4, PanelSkin::SmallAdat4, 4, 0},
        {Model::Nimbra2, 0, PanelSkin::Small, 0, 0},
        {Model::Nimbra2, 4, PanelSkin::SmallAdat4, 4, 4},
        {Model::Nimbra2, 8, PanelSkin::SmallAdat8, 8, 8},
        {Model::Quorvel, 0, PanelSkin::Large, 0, 0},
        {Model::Morvane, 4, PanelSkin::LargeAdat4, 4, 4},
        {Model::Ombrel, 8, PanelSkin::LargeAdat8, 8, 8},
        // The block's count is a 4-bit field: counts other than 4 and 8 show no ADAT strips.
        {Model::Morvane, 6, PanelSkin::Large, 0, 0},
        {Model::Morvane, 15, PanelSkin::Large, 0, 0},
        {Model::Sefira, 8, PanelSkin::None, 8, 8},
        {Model::Bootloader, 0, PanelSkin::None, 0, 0},
    };
    for (const ProfileCase& c : cases)
    {
        // Skin and strip counts depend on both inputs. Nimbra1 with 4 ADAT channels gets 4 output
        // strips but no input strips, Nimbra2 with 4 gets both, and Sefira gets 8 and 8 strips
        // without a skin.
        const ModelProfile profile = ProfileOf(c.model, c.adatCount);
        // The profile's family must equal FamilyOf for the same code, so the two lookups cannot
        // disagree.
        EXPECT_EQ(profile.family, FamilyOf(c.model)) << "model " << c.model << " ADAT " << int(c.adatCount);
        EXPECT_EQ(profile.skin, c.skin) << "model " << c.model << " ADAT " << int(c.adatCount);
        EXPECT_EQ(profile.adatStrips, c.adatStrips) << "model " << c.model << " ADAT " << int(c.adatCount);
        EXPECT_EQ(profile.adatInputStrips, c.adatInputStrips)
            << "model " << c.model << " ADAT " << int(c.adatCount);
    }
}

} // namespace
