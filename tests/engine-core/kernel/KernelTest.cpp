// The kernel: binding, class registry, redirects, the reference rule and libraries.
#include "zpx/kernel.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <string>

// Declares the core's entry point by hand, with C linkage so that the linker finds the unmangled
// name. It hands out the kernel on which these tests run: the suite setup fetches it once and
// registers three local classes, and the tests then create, redirect, clone and release objects
// and load libraries through it. The kernel and its registry are shared by the whole suite, so a
// test that changes them has to put them back before it ends.
extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

namespace
{
// Counts living Test_Base objects, those of the two derived classes included. Tests compare it
// with a value read at their start, not with zero.
int g_Live = 0;

// A counted test class chain: TBAS (parent NAME), TDER (parent TBAS), TSUB (parent TBAS).
class Test_Base : public ZPXC_NAMABLE
{
public:
    Test_Base() { ++g_Live; }
    // Being virtual, it also runs when an object is destroyed through a ZPX_REFERENCE pointer,
    // which the count depends on.
    ~Test_Base() override { --g_Live; }
    // Defined further down because it returns g_Base, whose initializer needs Create_Base, which
    // in turn needs the complete class.
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
};
class Test_Derived : public Test_Base
{
public:
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
};
class Test_Substitute : public Test_Base
{
public:
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
};

// Gives nullptr instead of throwing when memory runs out. The new object comes back with a
// reference count of zero, so its creator either takes a reference or ends it with a single
// Release.
ZPX_REFERENCE* Create_Base()
{
    return new (std::nothrow) Test_Base();
}
ZPX_REFERENCE* Create_Derived()
{
    return new (std::nothrow) Test_Derived();
}
ZPX_REFERENCE* Create_Substitute()
{
    return new (std::nothrow) Test_Substitute();
}

// Names its parent by id, with the pointers left null; registration resolves the id into the
// Parent link that Chain_Of follows. The record is neither const nor local because the kernel
// writes to it and keeps its address.
ZPX_CLASS_INFO g_Base = {ZPX_ID_OF("TBAS"), nullptr, Create_Base, "TEST_BASE", 0, nullptr, nullptr, zpx_id::NAME, 0};
ZPX_CLASS_INFO g_Derived = {ZPX_ID_OF("TDER"), nullptr, Create_Derived, "TEST_DERIVED", 0, nullptr, nullptr,
                            ZPX_ID_OF("TBAS"), 0};
ZPX_CLASS_INFO g_Substitute = {ZPX_ID_OF("TSUB"), nullptr, Create_Substitute, "TEST_SUBSTITUTE", 0, nullptr, nullptr,
                               ZPX_ID_OF("TBAS"), 0};

const ZPX_CLASS_INFO* Test_Base::Get_Class_Info() const
{
    return &g_Base;
}
const ZPX_CLASS_INFO* Test_Derived::Get_Class_Info() const
{
    return &g_Derived;
}
// Without its own override the class would report g_Base, and the redirect test could not tell a
// substitute from a plain TBAS object.
const ZPX_CLASS_INFO* Test_Substitute::Get_Class_Info() const
{
    return &g_Substitute;
}

class KernelTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. TBAS has to be registered before TDER and
    // TSUB, since a class whose parent is unknown is refused.
    static void SetUpTestSuite()
    {
        ZPX_LIBRARY_INFO* record = Zpx_Init_Library(&s_Kernel);
        ASSERT_NE(record, nullptr);
        ASSERT_NE(s_Kernel, nullptr);
        s_Kernel->Add_Ref(); // keep the kernel for the whole suite
        ASSERT_EQ(s_Kernel->Register_Class(&g_Base), 0);
        ASSERT_EQ(s_Kernel->Register_Class(&g_Derived), 0);
        ASSERT_EQ(s_Kernel->Register_Class(&g_Substitute), 0);
    }
    // Static because SetUpTestSuite has no fixture object to store it in, and because the tests
    // are meant to see the same kernel.
    static ZPX_KERNEL* s_Kernel;
};
ZPX_KERNEL* KernelTest::s_Kernel = nullptr;

// Follows the Parent links from the object's own class up to the root and joins the ids with
// spaces, so a TDER object gives "TDER TBAS NAME DYNA PLUG SELF".
std::string Chain_Of(const ZPX_REFERENCE* object)
{
    std::string chain;
    for (const ZPX_CLASS_INFO* info = object->Get_Class_Info(); info != nullptr; info = info->Parent)
    {
        if (!chain.empty())
            chain += ' ';
        // An id is four characters held in an integer with no terminator, so the length is given.
        // The text reads correctly as long as ZPX_ID_OF stores the first letter in the lowest
        // address.
        chain.append(reinterpret_cast<const char*>(&info->Id), 4);
    }
    return chain;
}
} // namespace

TEST_F(KernelTest, CoreEntryReturnsTheCoreRecordAndTheSameKernelEachTime)
{
    ZPX_KERNEL* again = nullptr;
    ZPX_LIBRARY_INFO* record = Zpx_Init_Library(&again);
    EXPECT_EQ(again, s_Kernel);
    EXPECT_STREQ(record->Name, "zpx_core");
    EXPECT_EQ(s_Kernel->Find_Library("zpx_core"), record);
    EXPECT_NE(record->Module, nullptr);
}

TEST_F(KernelTest, CoreBaseClassesFormTheChain)
{
    ZPX_REFERENCE* name = s_Kernel->Create_Object(zpx_id::NAME);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(Chain_Of(name), "NAME DYNA PLUG SELF");
    name->Release();
    for (ZPX_ID id : {zpx_id::SELF, zpx_id::PLUG, zpx_id::DYNA, zpx_id::CLON})
    {
        ZPX_REFERENCE* object = s_Kernel->Create_Object(id);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->Is_Class(id));
        EXPECT_TRUE(object->Is_Kind_Of(zpx_id::SELF));
        object->Release();
    }
}

TEST_F(KernelTest, RegisteredChainWalksAndKindTestsWork)
{
    ZPX_REFERENCE* object = s_Kernel->Create_Object(ZPX_ID_OF("TDER"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Chain_Of(object), "TDER TBAS NAME DYNA PLUG SELF");
    EXPECT_TRUE(object->Is_Kind_Of(ZPX_ID_OF("TBAS")));
    EXPECT_TRUE(object->Is_Kind_Of(zpx_id::DYNA));
    EXPECT_FALSE(object->Is_Kind_Of(ZPX_ID_OF("TSUB")));
    // Is_Class matches the object's own class alone, while Is_Kind_Of accepts its ancestors too; a
    // TDER object is a kind of TBAS but not of its sibling TSUB.
    EXPECT_FALSE(object->Is_Class(ZPX_ID_OF("TBAS")));
    object->Release();
    EXPECT_EQ(s_Kernel->Find_Class_Info(ZPX_ID_OF("TDER")), &g_Derived);
    EXPECT_EQ(s_Kernel->Create_Object(ZPX_ID_OF("NONE")), nullptr);
}

TEST_F(KernelTest, RegistrationRefusesDuplicatesAndUnknownParents)
{
    int count = s_Kernel->Class_Count();
    // A second record at another address but with the same id, TBAS. It is the id that must be
    // unique, not the record.
    ZPX_CLASS_INFO duplicate = g_Base;
    EXPECT_EQ(s_Kernel->Register_Class(&duplicate), 7);
    // A local record is fine here because a refused registration must not keep its address. The
    // count and the lookup below check that nothing of it stayed.
    ZPX_CLASS_INFO orphan = {ZPX_ID_OF("TORF"), nullptr, Create_Base,       "ORPHAN", 0,
                             nullptr,           nullptr, ZPX_ID_OF("NOPE"), 0};
    EXPECT_EQ(s_Kernel->Register_Class(&orphan), 7);
    EXPECT_EQ(s_Kernel->Register_Class(nullptr), 7);
    EXPECT_EQ(s_Kernel->Class_Count(), count);
    EXPECT_EQ(s_Kernel->Find_Class_Info(ZPX_ID_OF("TORF")), nullptr);
    // Every registered record is reachable by index.
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || s_Kernel->Get_Class_Info_At(i) == &g_Base;
    EXPECT_TRUE(found);
    // Valid indexes run from 0 to count - 1; both neighbours of that range give nullptr.
    EXPECT_EQ(s_Kernel->Get_Class_Info_At(count), nullptr);
    EXPECT_EQ(s_Kernel->Get_Class_Info_At(-1), nullptr);
}

TEST_F(KernelTest, RedirectedClassIsCreatedAsItsSubstituteUntilUndone)
{
    ASSERT_EQ(s_Kernel->Redirect_Class(ZPX_ID_OF("TBAS"), ZPX_ID_OF("TSUB")), 0);
    // The redirect is stored in the record of the replaced class, and Create_Object follows it
    // from there.
    EXPECT_EQ(g_Base.Substitute, &g_Substitute);
    ZPX_REFERENCE* object = s_Kernel->Create_Object(ZPX_ID_OF("TBAS"));
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->Is_Class(ZPX_ID_OF("TSUB")));
    object->Release();
    // A substitute id of 0 removes the redirect. Later tests share this registry and create TBAS
    // themselves, so it must not be left in place.
    ASSERT_EQ(s_Kernel->Redirect_Class(ZPX_ID_OF("TBAS"), 0), 0);
    object = s_Kernel->Create_Object(ZPX_ID_OF("TBAS"));
    EXPECT_TRUE(object->Is_Class(ZPX_ID_OF("TBAS")));
    object->Release();
    // An unknown id gives 4 on either side, whether it is the class to replace or the substitute.
    EXPECT_EQ(s_Kernel->Redirect_Class(ZPX_ID_OF("NONE"), ZPX_ID_OF("TSUB")), 4);
    EXPECT_EQ(s_Kernel->Redirect_Class(ZPX_ID_OF("TBAS"), ZPX_ID_OF("NONE")), 4);
}

TEST_F(KernelTest, ObjectDiesAtItsLastReleaseAlsoWhenReleasedFresh)
{
    int live = g_Live;
    ZPX_REFERENCE* fresh = s_Kernel->Create_Object(ZPX_ID_OF("TBAS"));
    EXPECT_EQ(g_Live, live + 1);
    // Releasing an object nobody has held destroys it and returns 0, not -1. Callers can therefore
    // drop a fresh object without first taking a reference.
    EXPECT_EQ(fresh->Release(), 0);
    EXPECT_EQ(g_Live, live);

    ZPX_REFERENCE* held = s_Kernel->Create_Object(ZPX_ID_OF("TBAS"));
    // Add_Ref and Release both return the count after the change, so the first hold gives 1 and
    // the object ends when Release gives 0.
    EXPECT_EQ(held->Add_Ref(), 1);
    EXPECT_EQ(held->Add_Ref(), 2);
    EXPECT_EQ(held->Release(), 1);
    EXPECT_EQ(g_Live, live + 1);
    EXPECT_EQ(held->Release(), 0);
    EXPECT_EQ(g_Live, live);
}

TEST_F(KernelTest, CloneCopiesNameAndClassAndArrivesUnheld)
{
    auto* original = static_cast<ZPXC_NAMABLE*>(s_Kernel->Create_Object(ZPX_ID_OF("TDER")));
    // Holds the original for the whole test. At a count of zero, a single Add_Ref and Release pair
    // inside a call would destroy it.
    original->Add_Ref();
    original->Set_Name("original");
    ZPX_REFERENCE* copy = s_Kernel->Clone(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_TRUE(copy->Is_Class(ZPX_ID_OF("TDER")));
    EXPECT_STREQ(static_cast<ZPXC_NAMABLE*>(copy)->Get_Name(), "original");
    // The copy needs its own name storage, or it would share text with an original that may be
    // released first.
    EXPECT_NE(static_cast<ZPXC_NAMABLE*>(copy)->Get_Name(), original->Get_Name());
    // The count isn't copied: the original stands at 1 while the copy starts at 0, like any newly
    // created object.
    EXPECT_EQ(static_cast<ZPXC_REFERENCE*>(copy)->Get_Ref_Count(), 0);
    copy->Release();
    original->Release();
    EXPECT_EQ(s_Kernel->Clone(nullptr), nullptr);
}

TEST_F(KernelTest, PluginLoadsByNameRegistersItsClassesAndUnloads)
{
    int libraries = s_Kernel->Library_Count();
    int classes = s_Kernel->Class_Count();
    ASSERT_EQ(s_Kernel->Load_Library("zpx_testplugin"), 0);
    EXPECT_EQ(s_Kernel->Library_Count(), libraries + 1);
    ZPX_LIBRARY_INFO* record = s_Kernel->Find_Library("zpx_testplugin");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->Name, "zpx_test"); // eight significant characters
    EXPECT_NE(record->Module, nullptr);
    // A new library goes to the end of the list, so its index is the count taken before the load.
    EXPECT_EQ(s_Kernel->Get_Library(libraries), record);
    EXPECT_EQ(s_Kernel->Class_Count(), classes + 2);
    ZPX_REFERENCE* object = s_Kernel->Create_Object(ZPX_ID_OF("TPLB"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Chain_Of(object), "TPLB TPLA NAME DYNA PLUG SELF");
    // The object has to go before the unload, because the code of its class lives in the library.
    object->Release();
    EXPECT_EQ(s_Kernel->Load_Library("zpx_testplugin"), 0); // loading twice keeps one copy
    EXPECT_EQ(s_Kernel->Library_Count(), libraries + 1);

    // One unload is enough after two loads: loads of the same library are not counted.
    EXPECT_EQ(s_Kernel->Unload_Library("zpx_testplugin"), 0);
    EXPECT_EQ(s_Kernel->Library_Count(), libraries);
    EXPECT_EQ(s_Kernel->Class_Count(), classes);
    EXPECT_EQ(s_Kernel->Find_Class_Info(ZPX_ID_OF("TPLA")), nullptr);
    EXPECT_EQ(s_Kernel->Unload_Library("zpx_testplugin"), 4);
}

TEST_F(KernelTest, FailedPluginEntryLeavesNoClassBehind)
{
    int libraries = s_Kernel->Library_Count();
    int classes = s_Kernel->Class_Count();
    ::setenv("ZPX_TESTPLUGIN_FAIL", "1", 1);
    EXPECT_NE(s_Kernel->Load_Library("zpx_testplugin"), 0);
    ::unsetenv("ZPX_TESTPLUGIN_FAIL");
    EXPECT_EQ(s_Kernel->Library_Count(), libraries);
    EXPECT_EQ(s_Kernel->Class_Count(), classes);
    // Classes that were registered before the entry failed must be withdrawn too, or the registry
    // would keep records of a library that isn't loaded.
    EXPECT_EQ(s_Kernel->Find_Class_Info(ZPX_ID_OF("TPLA")), nullptr);
    // A later load of the same library works.
    ASSERT_EQ(s_Kernel->Load_Library("zpx_testplugin"), 0);
    EXPECT_NE(s_Kernel->Find_Class_Info(ZPX_ID_OF("TPLB")), nullptr);
    EXPECT_EQ(s_Kernel->Unload_Library("zpx_testplugin"), 0);
}

TEST_F(KernelTest, EnginePluginsKeepTheirFullNames)
{
    for (const char* name : {"zpx_dx8", "zpx_sound", "zpx_sound_ds8"})
        ASSERT_EQ(s_Kernel->Load_Library(name), 0) << name;
    // Both names shorten to "zpx_soun" in their records, so a lookup by the short name would
    // return the same library twice.
    EXPECT_NE(s_Kernel->Find_Library("zpx_sound"), s_Kernel->Find_Library("zpx_sound_ds8"));
    EXPECT_STREQ(s_Kernel->Find_Library("zpx_sound_ds8")->Name, "zpx_soun");
    // Unloads in the reverse of the load order.
    for (const char* name : {"zpx_sound_ds8", "zpx_sound", "zpx_dx8"})
        EXPECT_EQ(s_Kernel->Unload_Library(name), 0) << name;
}

TEST_F(KernelTest, LibraryNamesThatCouldLeaveTheFolderAreRefused)
{
    for (const char* name : {"../zpx_dx8", "/tmp/zpx_dx8", "", "sub/zpx_dx8", "no_such_library"})
        EXPECT_NE(s_Kernel->Load_Library(name), 0) << name;
    EXPECT_NE(s_Kernel->Load_Library(nullptr), 0);
    // The core is in the library list like the others but can't be unloaded; it has a code of its
    // own, 6, where a library that isn't loaded gives 4.
    EXPECT_EQ(s_Kernel->Unload_Library("zpx_core"), 6);
}

TEST_F(KernelTest, TimeIsMillisecondsOfTheMonotonicClock)
{
    uint32_t a = s_Kernel->Get_Time();
    uint32_t b = s_Kernel->Get_Time();
    // Equal values are allowed, as both reads can fall in the same millisecond. A 32-bit count of
    // milliseconds wraps after about 49.7 days.
    EXPECT_LE(a, b);
    EXPECT_FLOAT_EQ(s_Kernel->Time_To_Seconds(1500), 1.5f);
}

TEST_F(KernelTest, LoadAndSaveRefuseMissingFilesNullObjectsAndMissingFolders)
{
    EXPECT_EQ(s_Kernel->Load_Object("nothing.qs3", 0), nullptr);
    EXPECT_EQ(s_Kernel->Load_Object(nullptr, 0), nullptr);
    ZPX_REFERENCE* object = s_Kernel->Create_Object(zpx_id::NAME);
    // Held so that a failing save which takes and drops a reference can't destroy the object
    // between the two attempts.
    object->Add_Ref();
    EXPECT_NE(s_Kernel->Save_Object(nullptr, "/tmp/never.qs3"), 0);
    EXPECT_NE(s_Kernel->Save_Object(object, "nonexistent-folder/../never.qs3"), 0); // ".." through a missing folder
    EXPECT_NE(s_Kernel->Save_Object(object, "/nonexistent-folder/never.qs3"), 0);
    object->Release();
}
