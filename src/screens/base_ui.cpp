#include "screens/base_ui.h"

#include <functional>
#include <utility>

#include "messaging/messages.h"
#include "platform/input/input.h"
#include "platform/scene/log.h"
#include "platform/ui/ui_events.h"
#include "screens/music_player.h"

namespace tf {

TF_BEHAVIOUR(BaseUI);

namespace {

Sequence SetActiveLater(std::vector<Ref<SceneObject>> objects, bool active) {
    co_await next_frame();
    for (const Ref<SceneObject>& object : objects) {
        if (SceneObject* o = object.Get()) o->SetActive(active);
    }
}

Sequence WaitForLoad(BaseUI& screen) {
    co_await end_of_frame();
    std::shared_ptr<const SceneLoad> load =
        screen.GetScene().Service<SceneLoads>().Begin(screen.loadingLevel);
    screen.loadProgress = load;
    // Named, not a temporary of the co_await: GCC 12 destroys such a closure twice, which
    // drops the handle's count by one too many (see until()).
    std::function<bool()> done = [load] { return load->isDone; };
    co_await until(std::move(done));
}

// The frame whose back key release a screen has acted on: one release moves back one
// screen, also when the screen it returns to runs later in the same frame.
struct BackKeyState : SceneService {
    explicit BackKeyState(Scene&) {}
    std::uint64_t handledFrame = 0;
};

MusicPlayer* FindMusicPlayer(Scene& scene) {
    SceneObject* object = scene.Find("/MusicPlayer");
    MusicPlayer* player =
        object && !object->Parent() ? object->GetBehaviour<MusicPlayer>() : nullptr;
    if (!player) Log::Trace("Warning: MusicPlayer not found");
    return player;
}

// The clone of a screen, at the origin and unrotated, told to set itself up. Switched-off
// objects hear no messages, so the clone is switched on before "InitGUI".
SceneObject& CloneScreen(Scene& scene, const SceneObject& screen, SceneObject* backLink) {
    SceneObject& clone = scene.Instantiate(screen, Vec3(0), Identity());
    if (BaseUI* ui = clone.GetBehaviour<BaseUI>()) ui->previousGui = backLink;
    clone.SetActive(true);
    Send(clone, msg::InitGUI);
    return clone;
}

}  // namespace

void BaseUI::Reflect(TypeBuilder& t) {
    t.Field<&BaseUI::scale>("scale");
    t.Field<&BaseUI::titleScreen>("titleScreen");
    t.Field<&BaseUI::settingsScreen>("settingsScreen");
    t.Field<&BaseUI::helpScreen>("helpScreen");
    t.Field<&BaseUI::aboutScreen>("aboutScreen");
    t.Field<&BaseUI::mainMenu>("mainMenu");
    t.Field<&BaseUI::itemPreview>("itemPreview");
    t.Field<&BaseUI::loadingScreen>("loadingScreen");
    t.Field<&BaseUI::previousGui>("previousGui");
    t.Field<&BaseUI::loadingLevel>("loadingLevel");
    t.Handler<&BaseUI::OnPushGUI>("PushGUI");
    t.Handler<&BaseUI::OnPushActiveGUI>("PushActiveGUI");
    t.Handler<&BaseUI::OnSwitchGUI>("SwitchGUI");
    t.Handler<&BaseUI::PopGUI>("PopGUI");
    t.Handler<&BaseUI::PopActiveGUI>("PopActiveGUI");
    t.Handler<&BaseUI::LoadLevel>("LoadLevel");
    t.Handler<&BaseUI::PauseMusic>("PauseMusic");
    t.Handler<&BaseUI::ResumeMusic>("ResumeMusic");
    t.Handler<&BaseUI::OnMainMenuButton>("OnMainMenuButton");
    t.Handler<&BaseUI::OnSettingsButton>("OnSettingsButton");
    t.Handler<&BaseUI::OnHelpButton>("OnHelpButton");
    t.Handler<&BaseUI::OnAboutButton>("OnAboutButton");
}

void BaseUI::CoverWith(SceneObject* oldGui) {
    if (!oldGui || !oldGui->IsAlive()) return;
    // Pushing over its own object keeps the screen's earlier back-link: pointing the link
    // at itself would make its own later pop come back to itself.
    if (oldGui != &Owner()) previousGui = oldGui;
    oldGui->SetActive(false);
}

SceneObject* BaseUI::PushGUI(SceneObject* oldGui, SceneObject* newGui) {
    if (!newGui || !newGui->IsAlive()) {
        Log::Error("PushGUI on " + Owner().Name() + ": no screen to push");
        return nullptr;
    }
    CoverWith(oldGui);
    return &CloneScreen(GetScene(), *newGui, oldGui && oldGui->IsAlive() ? oldGui : nullptr);
}

SceneObject* BaseUI::PushGUI(SceneObject* newGui) {
    return PushGUI(&Owner(), newGui);
}

void BaseUI::PushActiveGUI(SceneObject* oldGui, SceneObject* newActiveGui) {
    if (!newActiveGui || !newActiveGui->IsAlive()) {
        Log::Error("PushActiveGUI on " + Owner().Name() + ": no screen to push");
        return;
    }
    CoverWith(oldGui);
    if (BaseUI* ui = newActiveGui->GetBehaviour<BaseUI>()) {
        // A screen that covers itself would pop back to itself; it keeps its own link.
        if (oldGui != newActiveGui)
            ui->previousGui = oldGui && oldGui->IsAlive() ? oldGui : nullptr;
    }
    newActiveGui->SetActive(true);
}

void BaseUI::PushActiveGUI(SceneObject* newActiveGui) {
    PushActiveGUI(&Owner(), newActiveGui);
}

void BaseUI::PopGUI() {
    SceneObject* back = previousGui.Get();
    previousGui.Reset();
    if (!back || back == &Owner()) return;
    GetScene().Destroy(Owner());
    back->SetActive(true);
}

void BaseUI::PopActiveGUI() {
    SceneObject* back = previousGui.Get();
    previousGui.Reset();
    if (!back || back == &Owner()) return;
    Owner().SetActive(false);
    back->SetActive(true);
}

SceneObject* BaseUI::SwitchGUI(SceneObject* newGui) {
    if (!newGui || !newGui->IsAlive()) {
        Log::Error("SwitchGUI on " + Owner().Name() + ": no screen to switch to");
        return nullptr;
    }
    Scene& scene = GetScene();
    scene.Destroy(Owner());
    return &CloneScreen(scene, *newGui, nullptr);
}

void BaseUI::LoadLevel() {
    if (loadingLevel.empty()) return;
    StartSequence(WaitForLoad(*this));
}

void BaseUI::PauseMusic() {
    if (MusicPlayer* player = FindMusicPlayer(GetScene())) player->Pause();
}

void BaseUI::ResumeMusic() {
    if (MusicPlayer* player = FindMusicPlayer(GetScene())) player->Play();
}

void BaseUI::SetActiveNextFrame(std::vector<Ref<SceneObject>> objects) {
    StartSequence(SetActiveLater(std::move(objects), true));
}

void BaseUI::SetInactiveNextFrame(std::vector<Ref<SceneObject>> objects) {
    StartSequence(SetActiveLater(std::move(objects), false));
}

void BaseUI::OnMainMenuButton() {
    PushActiveGUI(mainMenu.Get());
}

void BaseUI::OnSettingsButton() {
    PushGUI(settingsScreen.Get());
}

void BaseUI::OnHelpButton() {
    PushGUI(helpScreen.Get());
}

void BaseUI::OnAboutButton() {
    PushGUI(aboutScreen.Get());
}

bool BaseUI::BackKeyReleased() const {
    Scene& scene = GetScene();
    if (!scene.Service<Input>().GetKeyUp(Key::Escape)) return false;
    BackKeyState& state = scene.Service<BackKeyState>();
    std::uint64_t frame = scene.GetTime().frameCount;
    if (state.handledFrame == frame) return false;
    state.handledFrame = frame;
    return true;
}

void BaseUI::Created() {
    GetScene().Service<EventSystem>();  // screens take pointer events from the start
}

void BaseUI::KeepAcrossLoadsWithTemplates() {
    Scene& scene = GetScene();
    auto rootOf = [](SceneObject* o) {
        while (o->Parent())
            o = o->Parent();
        return o;
    };
    // Every template that a behaviour of a kept hierarchy names, and those that they name.
    std::vector<SceneObject*> work{rootOf(&Owner())};
    while (!work.empty()) {
        SceneObject* root = work.back();
        work.pop_back();
        if (root->KeptAcrossLoads()) continue;
        scene.KeepAcrossLoads(*root);
        auto visit = [&](const Ref<SceneObject>& target) {
            SceneObject* object = target.Get();
            if (object && object->IsTemplate()) work.push_back(rootOf(object));
        };
        for (Behaviour* b : root->GetBehavioursInChildren<Behaviour>(true)) {
            for (const FieldInfo& field : b->Type().Fields()) {
                if (auto* one = FieldAddress<Ref<SceneObject>>(field, static_cast<void*>(b)))
                    visit(*one);
                if (auto* many =
                        FieldAddress<std::vector<Ref<SceneObject>>>(field, static_cast<void*>(b))) {
                    for (const Ref<SceneObject>& target : *many)
                        visit(target);
                }
            }
        }
    }
}

void BaseUI::OnPushGUI(SceneObject* newGui) {
    PushGUI(newGui);
}

void BaseUI::OnPushActiveGUI(SceneObject* newActiveGui) {
    PushActiveGUI(newActiveGui);
}

void BaseUI::OnSwitchGUI(SceneObject* newGui) {
    SwitchGUI(newGui);
}

}  // namespace tf
