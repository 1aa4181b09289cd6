// The item packs of the main menu. Each pack entry lists its levels (a button each, made
// from a template, that starts the level through the loading screen) and can open a
// preview screen: a horizontal gallery of the pack's pictures with optional captions.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/render/texture.h"
#include "screens/base_ui.h"

namespace tf {

class Button;
class Text;

// One picture of a pack. The file loaded is imageName + "@4x" (see screen_pictures.h).
struct ItemPackImage {
    std::string imageName;
    std::string promoText;                   // caption over the picture; empty for none
    float aspect = 1;                        // width / height
    std::shared_ptr<const Texture> texture;  // loaded by the preview; null until then

    ItemPackImage() = default;
    ItemPackImage(std::string imname, std::string ptext, float asp)
        : imageName(std::move(imname)), promoText(std::move(ptext)), aspect(asp) {}
    static void Reflect(RecordBuilder& r);
};

// One level of a pack: the scene it loads, the title on its button and its picture.
struct ItemPackLevel {
    std::string levelName;  // scene name, a folder under levels/
    std::string title;
    std::string picture;  // a screen picture name; empty for none
    static void Reflect(RecordBuilder& r);
};

class ItemPackUI : public BaseUI {
public:
    Ref<Text> productTitle;
    std::vector<ItemPackImage> images;
    std::vector<ItemPackLevel> levels;
    // A button with a Text and an Image among its children; one clone per level goes
    // into levelRow (this object when empty).
    Ref<SceneObject> levelButtonTemplate;
    Ref<SceneObject> levelRow;
    // Also lists, after `levels`, every imported level in the levels folder (a folder
    // with an "imported.txt" whose first line is its title), by folder name.
    bool importedLevels = false;
    Ref<Text> emptyText;  // shown only while the pack lists no level
    // Run time: the level buttons made at start, in the order of `levels`.
    std::vector<Ref<Button>> levelButtons;

    void Start() override;
    // Starts the level whose scene is named levelName: pauses the music and pushes a
    // loading screen for it over the main menu.
    void OnItemButton(const std::string& levelName);
    void OnPreviewButton();
    // Opens the preview screen over the main menu with these pictures.
    void SwitchToPreview(const std::string& itemTitle, const std::vector<ItemPackImage>& pictures);
    static void Reflect(TypeBuilder& t);

private:
    void MakeLevelButtons();
    void AddImportedLevels();
    std::set<std::string> imported_;  // the folder names AddImportedLevels found
};

// The preview screen, a template screen. The opener sets itemTitle and itemImages before
// it is pushed; "InitGUI" builds the gallery.
class ItemPreviewUI : public BaseUI {
public:
    std::string itemTitle;
    std::vector<ItemPackImage> itemImages;
    Ref<Text> itemTitleText;
    Ref<SceneObject> content;       // the gallery row: a horizontal layout in a viewport
    Ref<SceneObject> itemTemplate;  // one cell: a picture, a LayoutElement, a caption first

    // The size a cell asks for and the row's vertical anchored position, for a viewport of
    // `viewport` units, a cell laid out at `cell` and a picture of `aspect`.
    struct CellFit {
        Vec2 preferred{0};
        float contentY = 0;
    };
    static CellFit FitCell(Vec2 viewport, Vec2 cell, float aspect);

    void InitGUI();
    void Update() override;
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf
