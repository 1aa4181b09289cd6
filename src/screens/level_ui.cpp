#include "screens/level_ui.h"

#include "camera/mouse_orbit.h"
#include "camera/touch_tracker.h"
#include "core/game_manager.h"
#include "platform/display.h"
#include "platform/log.h"
#include "platform/ui_immediate.h"

namespace tf {

TF_BEHAVIOUR(LevelUI);

namespace {
constexpr float kPadSize = 180; // pixels
constexpr float kPadMargin = 16;
} // namespace

void LevelUI::Reflect(TypeBuilder &t) {
  t.Field<&LevelUI::level>("level");
  t.Field<&LevelUI::levelName>("levelName");
}

void LevelUI::Start() {
  Log::Trace("Load level " + std::to_string(level));
  GameManager::GetInstance().OnLoadLevel(level, GetScene());
  GetScene().Service<ImmediateGui>().Add(*this, [this](ImmediateGui &gui) {
    // A mouse click counts as a tap too.
    StylusTracker::UpdateTapCount(GetScene(), &gui.Current());
    Draw(gui);
  });
}

void LevelUI::Update() {
  TouchTracker::UpdateTapCount(GetScene(), 1);
  // The movement pad sits in the bottom-left corner; the camera reads it in
  // top-left pixels.
  const float h = static_cast<float>(GetScene().Service<Display>().height);
  for (MouseOrbit *orbit : GetScene().FindAll<MouseOrbit>())
    orbit->SetCameraLookZone(
        {kPadMargin, h - kPadMargin - kPadSize, kPadSize, kPadSize});
}

void LevelUI::Destroyed() {
  // From now on parts that fall apart neither score nor count.
  GameManager::GetInstance().OnDestroyLevel();
}

void LevelUI::Draw(ImmediateGui &gui) {
  if (gui.Current().type != GuiEventType::Repaint)
    return;
  GameManager &game = GameManager::GetInstance();
  const Display &display = GetScene().Service<Display>();
  const float width = static_cast<float>(display.width);
  const Color shade{0, 0, 0, 0.45f};
  gui.Box({0, 0, width, 34}, shade);
  const float h = static_cast<float>(display.height);
  gui.Box({kPadMargin, h - kPadMargin - kPadSize, kPadSize, kPadSize},
          {1, 1, 1, 0.12f});
  gui.Box({kPadMargin + kPadSize / 3, h - kPadMargin - kPadSize * 2 / 3,
           kPadSize / 3, kPadSize / 3},
          {1, 1, 1, 0.12f});
  std::string line = "Score " + std::to_string(game.GetScore()) + "    Time " +
                     game.GetTimeString() + "    Parts left " +
                     std::to_string(game.GetParts());
  gui.Label({12, 7, width - 24, 24}, line, 18);
  gui.Label({12, 7, width - 24, 24},
            "Best " + std::to_string(game.GetHiScore()) + "  " +
                game.GetBestTimeString(),
            18, {1, 1, 1, 0.8f}, TextAnchor::UpperRight);
  if (game.IsLevelCompleted()) {
    gui.Box({width * 0.5f - 170, h * 0.5f - 50, 340, 100}, {0, 0, 0, 0.6f});
    gui.Label({width * 0.5f - 170, h * 0.5f - 40, 340, 40},
              (levelName.empty() ? std::string("Level") : levelName) +
                  " complete!",
              24, {1, 1, 1, 1}, TextAnchor::MiddleCenter);
    gui.Label({width * 0.5f - 170, h * 0.5f, 340, 30},
              "Time " + game.GetEndTimeString() + "    Score " +
                  std::to_string(game.GetScore()),
              18, {1, 1, 1, 1}, TextAnchor::MiddleCenter);
  }
}

} // namespace tf
