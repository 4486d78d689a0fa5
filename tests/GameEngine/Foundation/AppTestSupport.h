// Support for the application-frame tests: an application that records its handler calls, hooks that
// record the frame's other steps, and a kernel that stands in front of the real one to record and refuse
// library loads.
#pragma once

#include "Foundation/GEApplicationWin32.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GEEngineHooks.h"
#include "zpx/kernel.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace apptest
{
/// Every recorded call, in order.
inline std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

inline void Record(const std::string& call)
{
    Calls().push_back(call);
}

/// Replaces the frame's hook steps by recorders (the rest keep their defaults).
inline void RecordFrameHooks()
{
    GEResetEngineHooks();
    gEngineHooks.ResetSceneOverlays = [] { Record("overlays"); };
    gEngineHooks.ClearAnimationAppliedFlags = [] { Record("animation flags"); };
    gEngineHooks.UpdateFades = [] { Record("fades"); };
    gEngineHooks.StoreDamageSpherePositions = [] { Record("sphere positions"); };
    gEngineHooks.SoundBeginBatch = [] { Record("Begin_Batch"); };
    gEngineHooks.SoundEndBatch = [] { Record("End_Batch"); };
    gEngineHooks.ClearOrderLists = [] { Record("order lists"); };
    gEngineHooks.CopyPreviousPositions = [] { Record("previous positions"); };
    gEngineHooks.ResetActorsAfterReinitialize = [] { Record("actors reset"); };
}

/// An application that records each handler call and can be told to fail one.
class TestApplication : public GEApplicationWin32
{
public:
    /// Handler name -> code it returns instead of running (OnHandleInput: any entry makes it false).
    std::map<std::string, int> failures;
    /// Called at the start of every frame with the frame's number (from 1).
    std::function<void(TestApplication&, int)> onFrame;
    /// The scene registered by OnInitialize (only its address matters until scenes exist).
    int scene = 0;
    bool registerScene = true;
    int frames = 0;
    int quitAfterFrames = 0; // OnHandleInput answers false in that frame (0: never)

    ~TestApplication() override { GESceneList.Remove(&scene); }

    // Records the call, then fails it as told or runs the base operation (called by name, not through
    // the virtual table, which would come back here).
    template <typename Base> int Handle(const char* name, Base base)
    {
        Record(name);
        auto failure = failures.find(name);
        if (failure != failures.end())
            return failure->second;
        return base();
    }

    void OnCountFrame() override
    {
        ++frames;
        if (onFrame)
            onFrame(*this, frames);
    }
    int OnInitialize() override
    {
        Record("OnInitialize");
        auto failure = failures.find("OnInitialize");
        if (failure != failures.end())
            return failure->second;
        if (registerScene && GESceneList.GetCount() == 0)
            GESceneList.AddEnd(&scene);
        return GEApplicationWin32::OnInitialize();
    }
    int OnRelease() override
    {
        GESceneList.Remove(&scene);
        return Handle("OnRelease", [this] { return GEApplicationWin32::OnRelease(); });
    }
    int OnDisplayLogos() override
    {
        return Handle("OnDisplayLogos", [this] { return GEApplicationWin32::OnDisplayLogos(); });
    }
    int OnLoopstart() override
    {
        return Handle("OnLoopstart", [this] { return GEApplicationWin32::OnLoopstart(); });
    }
    int OnHandleTriggers() override
    {
        return Handle("OnHandleTriggers", [this] { return GEApplicationWin32::OnHandleTriggers(); });
    }
    int OnHandleCameras() override
    {
        return Handle("OnHandleCameras", [this] { return GEApplicationWin32::OnHandleCameras(); });
    }
    int OnHandleControllers() override
    {
        return Handle("OnHandleControllers", [this] { return GEApplicationWin32::OnHandleControllers(); });
    }
    int OnHandleAnimatedValues() override
    {
        return Handle("OnHandleAnimatedValues", [this] { return GEApplicationWin32::OnHandleAnimatedValues(); });
    }
    int OnHandleLights() override
    {
        return Handle("OnHandleLights", [this] { return GEApplicationWin32::OnHandleLights(); });
    }
    bool OnHandleInput() override
    {
        Record("OnHandleInput");
        if (failures.count("OnHandleInput") != 0 || (quitAfterFrames != 0 && frames >= quitAfterFrames))
            return false;
        return GEApplicationWin32::OnHandleInput();
    }
    int OnHandlePads() override
    {
        return Handle("OnHandlePads", [this] { return GEApplicationWin32::OnHandlePads(); });
    }
    int OnHandleDummys() override
    {
        return Handle("OnHandleDummys", [this] { return GEApplicationWin32::OnHandleDummys(); });
    }
    int OnHandleCombat() override
    {
        return Handle("OnHandleCombat", [this] { return GEApplicationWin32::OnHandleCombat(); });
    }
    int OnHandleActors() override
    {
        return Handle("OnHandleActors", [this] { return GEApplicationWin32::OnHandleActors(); });
    }
    int OnLoopEnd() override
    {
        return Handle("OnLoopEnd", [this] { return GEApplicationWin32::OnLoopEnd(); });
    }
    int OnRefreshScenes() override
    {
        return Handle("OnRefreshScenes", [this] { return GEApplicationWin32::OnRefreshScenes(); });
    }
    int OnHandleSounds() override
    {
        return Handle("OnHandleSounds", [this] { return GEApplicationWin32::OnHandleSounds(); });
    }
    int BeginRender() override
    {
        return Handle("BeginRender", [this] { return GEApplicationWin32::BeginRender(); });
    }
    int OnRenderScenes() override
    {
        return Handle("OnRenderScenes", [this] { return GEApplicationWin32::OnRenderScenes(); });
    }
    int EndRender() override
    {
        return Handle("EndRender", [this] { return GEApplicationWin32::EndRender(); });
    }
    int OnHandleTexts() override
    {
        return Handle("OnHandleTexts", [this] { return GEApplicationWin32::OnHandleTexts(); });
    }
    void OnActivate(bool active) override { Record(active ? "OnActivate(1)" : "OnActivate(0)"); }
    void OnMove(int x, int y) override { Record("OnMove(" + std::to_string(x) + "," + std::to_string(y) + ")"); }
    void OnPaint() override { Record("OnPaint"); }
    void OnDestroy() override { Record("OnDestroy"); }
    void OnShutdown() override { Record("OnShutdown"); }
};

/// A kernel in front of the real one: records library loads and unloads, refuses the names it is told
/// to, and stands in for "zpx_tools" (the tool library is not needed to start the frame).
class RecordingKernel final : public ZPX_KERNEL
{
public:
    explicit RecordingKernel(ZPX_KERNEL* real) : m_real(real) { m_real->Add_Ref(); }
    ~RecordingKernel() override { m_real->Release(); }

    std::set<std::string> refuse;
    std::vector<std::string> loads;
    std::vector<std::string> unloads;
    /// Libraries loaded through this kernel and not unloaded yet.
    std::set<std::string> loaded;

    const ZPX_CLASS_INFO* Get_Class_Info() const override { return m_real->Get_Class_Info(); }
    ZPX_REFERENCE* Create_Object(ZPX_ID id) override { return m_real->Create_Object(id); }
    ZPX_CLASS_INFO* Find_Class_Info(ZPX_ID id) override { return m_real->Find_Class_Info(id); }
    int Class_Count() override { return m_real->Class_Count(); }
    ZPX_CLASS_INFO* Get_Class_Info_At(int index) override { return m_real->Get_Class_Info_At(index); }
    int Register_Class(ZPX_CLASS_INFO* info) override { return m_real->Register_Class(info); }
    int Redirect_Class(ZPX_ID id, ZPX_ID substitute) override { return m_real->Redirect_Class(id, substitute); }
    int Load_Library(const char* name) override
    {
        loads.push_back(name);
        if (refuse.count(name) != 0)
            return ZPX_ERROR_FILE;
        int result = std::string(name) == "zpx_tools" ? 0 : m_real->Load_Library(name);
        if (result == 0)
            loaded.insert(name);
        return result;
    }
    int Unload_Library(const char* name) override
    {
        unloads.push_back(name);
        if (loaded.erase(name) == 0)
            return ZPX_ERROR_NOT_FOUND;
        return std::string(name) == "zpx_tools" ? 0 : m_real->Unload_Library(name);
    }
    int Library_Count() override { return m_real->Library_Count(); }
    ZPX_LIBRARY_INFO* Get_Library(int index) override { return m_real->Get_Library(index); }
    ZPX_LIBRARY_INFO* Find_Library(const char* name) override { return m_real->Find_Library(name); }
    int Set_Current_Library(ZPX_LIBRARY_INFO* library) override { return m_real->Set_Current_Library(library); }
    ZPX_REFERENCE* Load_Object(const char* title, int flags) override { return m_real->Load_Object(title, flags); }
    int Save_Object(ZPX_REFERENCE* object, const char* path) override { return m_real->Save_Object(object, path); }
    ZPX_REFERENCE* Clone(ZPX_REFERENCE* object) override { return m_real->Clone(object); }
    uint32_t Get_Time() override { return m_real->Get_Time(); }
    float Time_To_Seconds(uint32_t ticks) override { return m_real->Time_To_Seconds(ticks); }

private:
    ZPX_KERNEL* m_real;
};
} // namespace apptest
