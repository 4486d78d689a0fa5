// The keyframe optimizer: the worked examples of key packing, the reduction's cases, the processor's
// handling of constant, untouched and packed tracks, the bound the reduction keeps at every source key, and
// the steps it keeps (two keys at one time) and the lines it writes for keys that packing drops.
#include "geometry/KeyframeOptimizer.h"

#include "GeometryTestSupport.h"
#include "frame/ToolIds.h"
#include "zpx/anim.h"
#include "zpx/light.h"
#include "zpx/scene.h"
#include "zpx/value_keys.h"

#include <cmath>
#include <random>

using namespace geometry_test;
using zpx_geometry::KEY_ROWS;

namespace
{
KEY_ROWS Rows(int dimension, std::initializer_list<std::initializer_list<float>> keys)
{
    KEY_ROWS rows;
    rows.Dimension = dimension;
    for (const auto& key : keys)
        rows.Values.insert(rows.Values.end(), key.begin(), key.end());
    return rows;
}

ZPX_KEY_TRACK* Make_Track(const KEY_ROWS& rows)
{
    auto* track = Create<ZPX_KEY_TRACK>(rows.Dimension == 4 ? zpx_id::LIND : zpx_id::LIN4);
    for (int i = 0; i < rows.Count(); ++i)
        EXPECT_EQ(track->Add_Key(&rows.Values[size_t(i) * size_t(rows.Stride())]), 0);
    return track;
}

// A scene holding one light whose colour an interpolator of the track drives.
struct LIGHT_SCENE
{
    explicit LIGHT_SCENE(const KEY_ROWS& rows)
    {
        Scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        Light = Create<ZPX_NODE>(zpx_id::LOMN);
        Light->Set_Name("lamp");
        EXPECT_EQ(Light->Set_Parent(Scene), 0);
        Track = Make_Track(rows);
        Controller = Create<ZPX_INTERPOLATOR>(zpx_id::IERP);
        EXPECT_EQ(Controller->Set_Keys(Track), 0);
        EXPECT_EQ(Light->Add_Control(Controller, zpx_field::Light_Color), 0);
        Optimizer = Create<KEYFRAME_OPTIMIZER>(zpx_tools_id::KOPT);
        Log = Make_Capture_Log();
        Optimizer->Set_Log(Log);
    }
    ~LIGHT_SCENE()
    {
        Optimizer->Release();
        Log->Release();
        Controller->Release();
        Track->Release();
        Light->Release();
        Scene->Release();
    }
    ZPX_SCENE* Run() { return Optimizer->Process(Scene); }
    ZPX_KEY_TRACK* Current() const
    {
        ZPX_PLUG* plug = Light->Find_Plug(zpx_field::Light_Color);
        return plug != nullptr ? static_cast<ZPX_INTERPOLATOR*>(plug->Object)->Get_Keys() : nullptr;
    }
    const float* Colour() const { return static_cast<const float*>(Light->Get_Field_Value(zpx_field::Light_Color)); }

    ZPX_SCENE* Scene;
    ZPX_NODE* Light;
    ZPX_KEY_TRACK* Track;
    ZPX_INTERPOLATOR* Controller;
    KEYFRAME_OPTIMIZER* Optimizer;
    CAPTURE_LOG* Log;
};

float Distance(const float* a, const float* b, int dimension)
{
    float sum = 0.0f;
    for (int d = 0; d < dimension; ++d)
        sum += (a[d] - b[d]) * (a[d] - b[d]);
    return std::sqrt(sum);
}

int Count_Of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
} // namespace

TEST(KeyPacking, ScalesAndTimeCodesFollowTheWorkedExamples)
{
    // A time range of 10: S = 2^19, one step is 1/16, time 2.5 gets code 40.
    EXPECT_EQ(zpx_geometry::Pack_Scale(10.0f, 8), 524288.0f);
    const ZPX_PACK_RECORD ten = {524288.0f, 0.0f, -524288.0f};
    EXPECT_EQ(zpx_geometry::Pack_Code(2.5f, ten, 8), 40u);
    EXPECT_EQ(zpx_geometry::Pack_Code(10.0f, ten, 8), 160u);
    // A range of 1 gives 64 steps; 3.99 has its significand's bits 16-22 set and keeps S = 2^19 (about 64 steps).
    const float one = zpx_geometry::Pack_Scale(1.0f, 8);
    EXPECT_EQ(one * std::ldexp(1.0f, -23), 1.0f / 64.0f);
    EXPECT_EQ(zpx_geometry::Pack_Scale(3.99f, 8), 524288.0f);
    // Codes of the largest value stay inside the code width: 64..255 for 8 bits, 4080..16320 for 14 bits.
    for (float range : {0.001f, 0.7f, 1.0f, 1.99f, 3.99f, 10.0f, 1000.0f, 123456.0f})
    {
        const ZPX_PACK_RECORD r8 = {zpx_geometry::Pack_Scale(range, 8), 0.0f, 0.0f};
        const ZPX_PACK_RECORD r14 = {zpx_geometry::Pack_Scale(range, 14), 0.0f, 0.0f};
        EXPECT_GE(zpx_geometry::Pack_Code(range, r8, 8), 64u) << range;
        EXPECT_LE(zpx_geometry::Pack_Code(range, r8, 8), 255u) << range;
        EXPECT_GE(zpx_geometry::Pack_Code(range, r14, 14), 4080u) << range;
        EXPECT_LE(zpx_geometry::Pack_Code(range, r14, 14), 16320u) << range;
    }
    // Values all equal: every code is 0 and the record's minimum is the value.
    const float same[] = {3.25f, 3.25f, 3.25f};
    const ZPX_PACK_RECORD flat = zpx_geometry::Pack_Record(same, 3, 1, 8);
    EXPECT_EQ(flat.Minimum, 3.25f);
    EXPECT_EQ(zpx_geometry::Pack_Code(3.25f, flat, 8), 0u);
    EXPECT_EQ(Zpx_Unpack_Code(flat, 0), 3.25f);
}

// Half a step from rounding (v - m) + S, up to half a step more from m - S rounded to single precision.
TEST(KeyPacking, PackedTracksDecodeWithinACodeStep)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-50.0f, 50.0f);
    for (int dimension : {3, 4})
    {
        KEY_ROWS rows;
        rows.Dimension = dimension;
        for (int k = 0; k < 40; ++k)
        {
            rows.Values.push_back(float(k) * 0.25f);
            for (int d = 0; d < dimension; ++d)
                rows.Values.push_back(value(random));
        }
        zpx_geometry::PACKED_KEYS packed = zpx_geometry::Pack_Keys(rows);
        EXPECT_TRUE(packed.Dropped.empty());
        auto* track = Create<ZPX_PACKED_KEYS>(dimension == 4 ? zpx_id::P4KY : zpx_id::P3KY);
        ASSERT_EQ(track->Set_Packing(&packed.Records[0].Scale), 0);
        const size_t words = dimension == 4 ? 2 : 1;
        for (size_t i = 0; i < packed.Words.size(); i += words)
            ASSERT_EQ(track->Add_Key(&packed.Words[i]), 0);
        ASSERT_EQ(track->Key_Count(), rows.Count());
        for (int k = 0; k < rows.Count(); ++k)
        {
            float time = 0.0f, values[4] = {};
            ASSERT_TRUE(track->Decode(k, &time, values));
            const float time_step = packed.Records[0].Scale * std::ldexp(1.0f, -23);
            EXPECT_LE(std::fabs(time - rows.Time(k)), time_step + 1e-6f);
            for (int d = 0; d < dimension; ++d)
            {
                const float step = packed.Records[d + 1].Scale * std::ldexp(1.0f, -23);
                EXPECT_LE(std::fabs(values[d] - rows.Value(k)[d]), step + 1e-5f) << k << " " << d;
            }
        }
        track->Release();
    }
}

TEST(KeyReduction, RemovesWhatTheLineReproducesAndFindsConstantTracks)
{
    struct CASE
    {
        const char* Name;
        KEY_ROWS Keys;
        float Tolerance;
        int Result;
        int Kept;
    };
    const CASE cases[] = {
        {"middle key on the line", Rows(3, {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}}), 0.075f, 0, 2},
        {"small bump, equal ends", Rows(3, {{0, 0, 0, 0}, {1, 0.05f, 0, 0}, {2, 0, 0, 0}}), 0.075f, 3, 2},
        {"distance equal to the tolerance goes", Rows(3, {{0, 0, 0, 0}, {1, 1.5f, 0, 0}, {2, 2, 0, 0}}), 0.5f, 0, 2},
        {"distance above the tolerance stays", Rows(3, {{0, 0, 0, 0}, {1, 1.5f, 0, 0}, {2, 2, 0, 0}}), 0.49f, 0, 3},
        {"one key", Rows(3, {{0, 1, 2, 3}}), 0.075f, 0, 1},
        {"four values", Rows(4, {{0, 0, 0, 0, 1}, {1, 0.001f, 0, 0, 1}, {2, 0.5f, 0, 0, 1}}), 0.00375f, 0, 3},
        {"two equal keys", Rows(4, {{0, 0, 0, 0, 1}, {5, 0, 0, 0, 1}}), 0.00375f, 3, 2},
        // Keys at the anchor's time: a step keeps both its keys (the line from the anchor to the key after the
        // step misses the step's other key), a key at one time with the anchor and the end goes, and a key at
        // the anchor's time within the tolerance of the line to a later key goes too.
        {"a step keeps both its keys", Rows(3, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 5, 0, 0}, {2, 5, 0, 0}}), 0.075f, 0, 4},
        {"three keys at one time", Rows(3, {{0, 0, 0, 0}, {1, 5, 0, 0}, {1, 7, 0, 0}, {1, 9, 0, 0}, {3, 0, 0, 0}}),
         0.075f, 0, 4},
        {"a key at the anchor's time near the line",
         Rows(3, {{0, 0, 0, 0}, {0, 0.05f, 0, 0}, {1, 0.05f, 0, 0}, {2, 1, 0, 0}}), 0.075f, 0, 3},
        {"a step at the first key", Rows(3, {{0, 1, 0, 0}, {0, 1.05f, 0, 0}}), 0.075f, 3, 2},
        {"a repeated key on the line goes", Rows(3, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}}), 0.075f,
         3, 2},
    };
    for (const CASE& c : cases)
    {
        KEY_ROWS keys = c.Keys;
        EXPECT_EQ(zpx_geometry::Reduce_Keys(keys, c.Tolerance), c.Result) << c.Name;
        EXPECT_EQ(keys.Count(), c.Kept) << c.Name;
        EXPECT_EQ(keys.Time(0), c.Keys.Time(0)) << c.Name;
        EXPECT_EQ(keys.Time(keys.Count() - 1), c.Keys.Time(c.Keys.Count() - 1)) << c.Name;
    }
}

TEST(KeyframeOptimizer, AConstantTrackLeavesItsValueInTheFieldAndItsControllerGoes)
{
    LIGHT_SCENE scene(Rows(3, {{0, 0, 0, 0}, {1, 0.05f, 0, 0}, {2, 0, 0, 0}}));
    ASSERT_EQ(scene.Run(), scene.Scene);
    EXPECT_EQ(scene.Light->Find_Plug(zpx_field::Light_Color), nullptr);
    // The value at time 0.5 of the unreduced track.
    EXPECT_NEAR(scene.Colour()[0], 0.025f, 1e-7f);
    EXPECT_EQ(scene.Colour()[1], 0.0f);
    EXPECT_EQ(scene.Colour()[2], 0.0f);
}

TEST(KeyframeOptimizer, ReducesRewritesOrPacksAsItsFieldsSay)
{
    const KEY_ROWS bump = Rows(3, {{0, 0, 0, 0}, {1, 0.05f, 0, 0}, {2, 0, 0, 0}});
    {
        LIGHT_SCENE scene(bump); // neither reduce nor compress: the track stays itself
        int off = 0;
        ASSERT_EQ(scene.Optimizer->Set_Field_Value(zpx_tools_field::Reduce, &off), 0);
        ASSERT_EQ(scene.Run(), scene.Scene);
        EXPECT_EQ(scene.Current(), scene.Track);
        EXPECT_EQ(scene.Track->Key_Count(), 3);
    }
    {
        LIGHT_SCENE scene(bump); // compress only: a 'P3KY' of the three keys, out-of-range modes carried
        ASSERT_EQ(scene.Track->Set_Out_Of_Range(1, ZPX_END_LOOP), 0);
        int off = 0, on = 1;
        ASSERT_EQ(scene.Optimizer->Set_Field_Value(zpx_tools_field::Reduce, &off), 0);
        ASSERT_EQ(scene.Optimizer->Set_Field_Value(zpx_tools_field::Compress, &on), 0);
        ASSERT_EQ(scene.Run(), scene.Scene);
        ZPX_KEY_TRACK* packed = scene.Current();
        ASSERT_NE(packed, nullptr);
        EXPECT_TRUE(packed->Is_Class(zpx_id::P3KY));
        EXPECT_EQ(packed->Key_Count(), 3);
        EXPECT_EQ(packed->Get_Out_Of_Range(1), ZPX_END_LOOP);
        // Time range 2: S = 2^17 (the exponent field's lowest bit is cut), steps of 1/64: codes 0, 64, 128.
        EXPECT_EQ(*static_cast<uint32_t*>(packed->Get_Key(1)) >> 24, 64u);
        EXPECT_EQ(*static_cast<uint32_t*>(packed->Get_Key(2)) >> 24, 128u);
    }
    {
        // Reduce: a line of five keys becomes two keys of the same class.
        LIGHT_SCENE scene(Rows(3, {{0, 0, 0, 0}, {1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, {4, 4, 4, 0}}));
        ASSERT_EQ(scene.Run(), scene.Scene);
        ZPX_KEY_TRACK* reduced = scene.Current();
        ASSERT_NE(reduced, nullptr);
        EXPECT_NE(reduced, scene.Track);
        EXPECT_TRUE(reduced->Is_Class(zpx_id::LIN4));
        EXPECT_EQ(reduced->Key_Count(), 2);
    }
}

TEST(KeyframeOptimizer, ReducedTracksStayWithinTheToleranceAtEverySourceKey)
{
    std::mt19937 random(11);
    std::normal_distribution<float> step(0.0f, 0.05f);
    for (int dimension : {3, 4})
        for (int trial = 0; trial < 20; ++trial)
        {
            KEY_ROWS rows;
            rows.Dimension = dimension;
            float v[4] = {};
            for (int k = 0; k < 300; ++k)
            {
                rows.Values.push_back(float(k) / 30.0f);
                for (int d = 0; d < dimension; ++d)
                    rows.Values.push_back(v[d] += step(random) * (dimension == 4 ? 0.05f : 1.0f));
            }
            LIGHT_SCENE scene(rows);
            ASSERT_EQ(scene.Run(), scene.Scene);
            ZPX_KEY_TRACK* reduced = scene.Current();
            ASSERT_NE(reduced, nullptr);
            const float tolerance = dimension == 4 ? 0.00375f : 0.075f;
            for (int k = 0; k < rows.Count(); ++k)
            {
                float value[4] = {};
                int cursor = 0;
                ASSERT_EQ(reduced->Evaluate(rows.Time(k), value, &cursor), 0);
                EXPECT_LE(Distance(value, rows.Value(k), dimension), tolerance + 1e-5f) << k;
            }
        }
}

// A step (two keys at one time, two values) stays a step: the track still jumps at time 1 and holds its
// values on both sides, and nothing is logged about it.
TEST(KeyframeOptimizer, AStepKeepsBothItsKeys)
{
    const KEY_ROWS rows = Rows(3, {{0, 0, 0, 0}, {0.5f, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0.5f, 0}, {2, 1, 0.5f, 0}});
    LIGHT_SCENE scene(rows);
    ASSERT_EQ(scene.Run(), scene.Scene);
    ZPX_KEY_TRACK* reduced = scene.Current();
    ASSERT_NE(reduced, nullptr) << "the track is no constant";
    ASSERT_EQ(reduced->Key_Count(), 4) << "only the key on the flat before the step goes";
    const float expected[][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 1.0f}}; // time, x
    for (int k = 0; k < 4; ++k)
    {
        const auto* key = static_cast<const float*>(reduced->Get_Key(k));
        EXPECT_EQ(key[0], expected[k][0]) << k;
        EXPECT_EQ(key[1], expected[k][1]) << k;
    }
    for (float time : {0.25f, 0.75f, 1.25f, 1.75f})
    {
        float value[3] = {};
        int cursor = 0;
        ASSERT_EQ(reduced->Evaluate(time, value, &cursor), 0);
        EXPECT_EQ(value[0], time < 1.0f ? 0.0f : 1.0f) << time;
        EXPECT_EQ(value[1], time < 1.0f ? 0.0f : 0.5f) << time;
    }
    EXPECT_EQ(scene.Log->Text.find("Warning"), std::string::npos) << scene.Log->Text;
}

TEST(KeyframeOptimizer, PackingSaysHowManyKeysOfATrackItDrops)
{
    // Keys 0.01 apart over a range of 10: time codes are 1/16 apart, so most keys share a code.
    KEY_ROWS rows;
    rows.Dimension = 3;
    for (int k = 0; k <= 20; ++k)
        rows.Values.insert(rows.Values.end(), {float(k) * 0.01f, float(k), 0, 0});
    rows.Values.insert(rows.Values.end(), {10.0f, 0, 0, 0});
    const zpx_geometry::PACKED_KEYS expected = zpx_geometry::Pack_Keys(rows);
    ASSERT_FALSE(expected.Dropped.empty());

    LIGHT_SCENE scene(rows);
    int off = 0, on = 1;
    ASSERT_EQ(scene.Optimizer->Set_Field_Value(zpx_tools_field::Reduce, &off), 0);
    ASSERT_EQ(scene.Optimizer->Set_Field_Value(zpx_tools_field::Compress, &on), 0);
    ASSERT_EQ(scene.Run(), scene.Scene);
    ZPX_KEY_TRACK* packed = scene.Current();
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->Key_Count(), rows.Count() - int(expected.Dropped.size()));
    // One line for the track, with the count of keys it lost.
    EXPECT_EQ(Count_Of(scene.Log->Text, "share their packed time with the key before them and are dropped"), 1)
        << scene.Log->Text;
    EXPECT_NE(scene.Log->Text.find("Warning : " + std::to_string(expected.Dropped.size()) + " of " +
                                   std::to_string(rows.Count()) + " keys of a track of"),
              std::string::npos)
        << scene.Log->Text;
    // The first key of each code is the one kept.
    float previous = -1.0f;
    for (int k = 0; k < packed->Key_Count(); ++k)
    {
        const uint32_t code = *static_cast<uint32_t*>(packed->Get_Key(k)) >> 24;
        EXPECT_GT(float(code), previous);
        previous = float(code);
    }
}

TEST(KeyframeOptimizer, LeavesOtherTracksAndTooSmallFieldsAlone)
{
    // A text track is not handled (8).
    auto* optimizer = Create<KEYFRAME_OPTIMIZER>(zpx_tools_id::KOPT);
    auto* text = Create<ZPX_KEY_TRACK>(zpx_id::TXTK);
    ZPX_KEY_TRACK* out = nullptr;
    EXPECT_EQ(optimizer->Optimize_Keys(text, &out), 8);
    EXPECT_EQ(out, nullptr);
    text->Release();

    // A constant track on a one-float field would overrun it: the controller stays.
    auto* light = Create<ZPX_NODE>(zpx_id::LOMN);
    ZPX_KEY_TRACK* track = Make_Track(Rows(3, {{0, 1, 1, 1}, {1, 1, 1, 1}}));
    auto* controller = Create<ZPX_INTERPOLATOR>(zpx_id::IERP);
    ASSERT_EQ(controller->Set_Keys(track), 0);
    ASSERT_EQ(light->Add_Control(controller, zpx_field::Light_Multiplier), 0);
    CAPTURE_LOG* log = Make_Capture_Log();
    optimizer->Set_Log(log);
    EXPECT_EQ(optimizer->Process_Object(light), 0);
    EXPECT_NE(light->Find_Plug(zpx_field::Light_Multiplier), nullptr);
    EXPECT_NE(log->Text.find("cannot hold its 3 values"), std::string::npos);
    log->Release();
    controller->Release();
    track->Release();
    light->Release();
    optimizer->Release();
}
