/*
 * Builds a pack's level buttons, starts the chosen level through a loading screen and shows the
 * pack's pictures in a gallery. Start gathers the levels before it makes the buttons; a click
 * reaches OnItemButton, which pushes a configured loading screen over the main menu. For the
 * gallery, a temporary copy of the preview template is filled in and PushGUI clones it. That clone
 * loads its pictures on InitGUI, and its Update keeps fitting the cells to the viewport and
 * handles the back key.
 */
#include "screens/item_pack_ui.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "messaging/messages.h"
#include "platform/render/image_io.h"
#include "platform/scene/log.h"
#include "platform/storage/storage.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_graphics.h"
#include "platform/ui/ui_layout.h"
#include "screens/loading_ui.h"
#include "screens/screen_pictures.h"

namespace tf {

TF_BEHAVIOUR(ItemPackUI);
TF_BEHAVIOUR(ItemPreviewUI);

namespace {

// Pictures go on a RawImage or an Image, whichever the object has.
void ShowPicture(SceneObject& object, std::shared_ptr<const Texture> picture) {
    // A RawImage wins when the object has both; an object with neither is left as it is.
    if (RawImage* raw = object.GetBehaviour<RawImage>()) {
        raw->SetTexture(std::move(picture));
    } else if (Image* image = object.GetBehaviour<Image>()) {
        image->SetSprite(std::move(picture));
    }
}

}  // namespace

void ItemPackImage::Reflect(RecordBuilder& r) {
    r.Field<&ItemPackImage::imageName>("imageName");
    r.Field<&ItemPackImage::promoText>("promoText");
    r.Field<&ItemPackImage::aspect>("aspect");
}

void ItemPackLevel::Reflect(RecordBuilder& r) {
    r.Field<&ItemPackLevel::levelName>("levelName");
    r.Field<&ItemPackLevel::title>("title");
    r.Field<&ItemPackLevel::picture>("picture");
}

void ItemPackUI::Reflect(TypeBuilder& t) {
    BaseUI::Reflect(t);
    t.Field<&ItemPackUI::productTitle>("productTitle");
    t.Field<&ItemPackUI::images>("images");
    t.Field<&ItemPackUI::levels>("levels");
    t.Field<&ItemPackUI::levelButtonTemplate>("levelButtonTemplate");
    t.Field<&ItemPackUI::levelRow>("levelRow");
    t.Field<&ItemPackUI::importedLevels>("importedLevels");
    t.Field<&ItemPackUI::emptyText>("emptyText");
    t.Handler<&ItemPackUI::OnPreviewButton>("OnPreviewButton");
}

// The order matters: buttons are made once from `levels`, so imported levels must be in it first,
// and the empty text is decided on the final list.
void ItemPackUI::Start() {
    if (importedLevels) AddImportedLevels();
    MakeLevelButtons();
    if (Text* empty = emptyText.Get()) empty->Owner().SetActive(levels.empty());
}

void ItemPackUI::AddImportedLevels() {
    namespace fs = std::filesystem;
    std::vector<ItemPackLevel> found;
    std::error_code ec;
    // Errors go to ec instead of being thrown, so an unreadable levels folder just adds nothing.
    // The file checks in the body share ec, but increment sets it again before the loop tests it,
    // so a folder without "imported.txt" doesn't end the scan.
    for (fs::directory_iterator it(LevelsFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Hidden folders are imports still being written.
        if (name.empty() || name[0] == '.' || !fs::is_regular_file(it->path() / "imported.txt", ec))
            continue;
        std::optional<std::string> notes = ReadFile(it->path() / "imported.txt");
        // Without a line break find gives npos and the whole text is the title. "Castle\nnotes"
        // gives "Castle"; an empty first line falls back to the folder name below.
        std::string title = notes ? notes->substr(0, notes->find('\n')) : std::string();
        found.push_back({name, title.empty() ? name : title, ""});
        // Recorded even if `levels` already lists this name, so that a listed entry without a
        // picture can still use the one in the folder.
        imported_.insert(name);
    }
    // Directory order is unspecified; sorting keeps the buttons in the same order from run to run.
    std::sort(found.begin(), found.end(), [](const ItemPackLevel& a, const ItemPackLevel& b) {
        return a.levelName < b.levelName;
    });
    for (ItemPackLevel& level : found) {
        // An entry already in `levels` wins over an imported folder of the same name, so its title
        // and picture stay and no second button appears.
        const bool listed = std::any_of(levels.begin(), levels.end(), [&](const ItemPackLevel& l) {
            return l.levelName == level.levelName;
        });
        if (!listed) levels.push_back(std::move(level));
    }
}

void ItemPackUI::MakeLevelButtons() {
    const SceneObject* buttonTemplate = levelButtonTemplate.Get();
    if (!buttonTemplate) {
        if (!levels.empty()) Log::Error("ItemPackUI " + Owner().Path() + ": no level button");
        return;
    }
    SceneObject* row = levelRow ? levelRow.Get() : &Owner();
    for (const ItemPackLevel& entry : levels) {
        SceneObject& made = GetScene().Instantiate(*buttonTemplate, row);
        made.SetName(entry.levelName);
        made.SetActive(true);
        if (Text* text = made.GetBehaviourInChildren<Text>(true)) text->text = entry.title;
        std::shared_ptr<const Texture> picture;
        // A picture named in the entry takes precedence over the imported folder's file. If
        // neither gives one, the clone keeps the template's picture.
        if (!entry.picture.empty()) {
            picture = LoadScreenPicture(entry.picture);
        } else if (imported_.count(entry.levelName)) {
            // An imported level brings its own picture.
            const std::filesystem::path file = LevelsFolder() / entry.levelName / "picture.png";
            std::error_code ec;
            if (std::filesystem::is_regular_file(file, ec)) {
                if (std::optional<Texture> image = LoadImageFile(file))
                    picture = std::make_shared<const Texture>(std::move(*image));
            }
        }
        if (picture) {
            // Only direct children are searched, and the first match ends the search, so an Image
            // on the button object itself is not replaced.
            for (SceneObject* child : made.Children()) {
                if (child->GetBehaviour<Image>() || child->GetBehaviour<RawImage>()) {
                    ShowPicture(*child, picture);
                    break;
                }
            }
        }
        if (Button* button = made.GetBehaviour<Button>()) {
            levelButtons.emplace_back(button);
            // The handler holds a Ref, checked at the click, and its own copy of the name, so it
            // relies on neither this pack still existing nor on `entry`, which ends with the loop.
            Ref<ItemPackUI> self(this);
            std::string levelName = entry.levelName;
            button->onClick.Add([self, levelName] {
                if (ItemPackUI* pack = self.Get()) pack->OnItemButton(levelName);
            });
        }
    }
}

void ItemPackUI::OnItemButton(const std::string& levelName) {
    SceneObject* loadingTemplate = loadingScreen.Get();
    if (!loadingTemplate || levelName.empty()) {
        Log::Error("ItemPackUI " + Owner().Path() + ": cannot start level \"" + levelName + "\"");
        return;
    }
    // Paused only after the checks above, so a click that cannot start a level leaves the music
    // playing.
    PauseMusic();
    SceneObject& clone = GetScene().Instantiate(*loadingTemplate);
    BaseUI* ui = clone.GetBehaviour<BaseUI>();
    if (!ui) {
        Log::Error("ItemPackUI: the loading screen has no screen behaviour");
        GetScene().Destroy(clone);
        return;
    }
    // The level name has to be in place before PushActiveGUI below switches the loading screen on.
    ui->loadingLevel = levelName;
    ui->previousGui = mainMenu;
    // Called on the clone's behaviour, not on this pack, because the push also writes the caller's
    // back-link; this way the pack's own link stays unchanged.
    ui->PushActiveGUI(mainMenu.Get(), &clone);
}

void ItemPackUI::OnPreviewButton() {
    const Text* title = productTitle.Get();
    SwitchToPreview(title ? title->text : std::string(), images);
}

// The pictures and title go into a copy, so the shared template keeps its own values for the next
// opening.
void ItemPackUI::SwitchToPreview(const std::string& itemTitle,
                                 const std::vector<ItemPackImage>& pictures) {
    SceneObject* previewTemplate = itemPreview.Get();
    if (!previewTemplate) {
        Log::Error("ItemPackUI " + Owner().Path() + ": no preview screen");
        return;
    }
    Scene& scene = GetScene();
    SceneObject& configured = scene.Instantiate(*previewTemplate);
    configured.SetActive(false);  // only a carrier of the settings; never shown
    ItemPreviewUI* preview = configured.GetBehaviour<ItemPreviewUI>();
    if (preview) {
        preview->itemTitle = itemTitle;
        preview->itemImages = pictures;
        preview->previousGui = mainMenu;
        // Clones the configured copy, so the shown screen carries the title and pictures. The push
        // hides the main menu, makes it the clone's back-link, activates the clone and sends it
        // InitGUI.
        preview->PushGUI(mainMenu.Get(), &configured);
    } else {
        Log::Error("ItemPackUI: the preview screen has no ItemPreviewUI");
    }
    scene.Destroy(configured);
}

void ItemPreviewUI::Reflect(TypeBuilder& t) {
    BaseUI::Reflect(t);
    t.Field<&ItemPreviewUI::itemTitle>("itemTitle");
    t.Field<&ItemPreviewUI::itemImages>("itemImages");
    t.Field<&ItemPreviewUI::itemTitleText>("itemTitleText");
    t.Field<&ItemPreviewUI::content>("content");
    t.Field<&ItemPreviewUI::itemTemplate>("itemTemplate");
    t.Handler<&ItemPreviewUI::InitGUI>(msg::InitGUI);
}

// Runs on the pushed clone and needs itemTitle and itemImages already set. It adds one cell per
// picture in list order, which Update relies on to match cells to pictures by index.
void ItemPreviewUI::InitGUI() {
    if (Text* title = itemTitleText.Get()) title->text = itemTitle;
    SceneObject* row = content.Get();
    const SceneObject* cellTemplate = itemTemplate.Get();
    if (!row || !cellTemplate) {
        if (!itemImages.empty()) Log::Error("ItemPreviewUI: no gallery row or cell");
        return;
    }
    for (ItemPackImage& picture : itemImages) {
        picture.texture = LoadScreenPicture(picture.imageName + "@4x");
        SceneObject& cell = GetScene().Instantiate(*cellTemplate, row);
        cell.SetActive(true);
        ShowPicture(cell, picture.texture);
        // A first width from the template's height: aspect 1.5 at height 200 asks for 300. Update
        // replaces both sizes once it can measure the viewport.
        if (LayoutElement* layout = cell.GetBehaviour<LayoutElement>())
            layout->preferredWidth = picture.aspect * layout->preferredHeight;
        if (!cell.Children().empty()) {
            SceneObject* caption = cell.Children().front();
            if (picture.promoText.empty()) {
                caption->SetActive(false);
            } else if (Text* text = caption->GetBehaviourInChildren<Text>(true)) {
                text->text = picture.promoText;
            }
        }
    }
}

// Picks the size by what limits it, with contentY at half the preferred height. For aspect 1.5: a
// 600x300 viewport and a cell 320 high give 450x300 and 150; a 240x400 viewport and a 256x256 cell
// give 240x160 and 80; an 800x600 viewport and a 300x200 cell give 384x256 and 128.
ItemPreviewUI::CellFit ItemPreviewUI::FitCell(Vec2 viewport, Vec2 cell, float aspect) {
    // A picture without a usable aspect is shown square.
    if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1;
    CellFit fit;
    if (viewport.y <= cell.y) {
        fit.preferred = {viewport.y * aspect, viewport.y};
        fit.contentY = viewport.y * 0.5f;
    } else if (viewport.x <= cell.x) {
        fit.preferred = {viewport.x, viewport.x / aspect};
        fit.contentY = fit.preferred.y * 0.5f;
    } else {
        fit.preferred = {256 * aspect, 256};
        fit.contentY = 128;
    }
    return fit;
}

void ItemPreviewUI::Update() {
    SceneObject* row = content.Get();
    if (row) {
        UiRect* rowRect = row->GetBehaviour<UiRect>();
        UiRect* viewRect = row->Parent() ? row->Parent()->GetBehaviour<UiRect>() : nullptr;
        if (rowRect && viewRect) {
            Vec2 view = viewRect->Rect().Size();
            const auto& cells = row->Children();
            // Bounded by both counts, so a child without a picture entry is never used to index
            // itemImages.
            for (std::size_t i = 0; i < cells.size() && i < itemImages.size(); ++i) {
                UiRect* cellRect = cells[i]->GetBehaviour<UiRect>();
                LayoutElement* layout = cells[i]->GetBehaviour<LayoutElement>();
                if (!cellRect || !layout) continue;
                CellFit fit = FitCell(view, cellRect->Rect().Size(), itemImages[i].aspect);
                layout->preferredWidth = fit.preferred.x;
                layout->preferredHeight = fit.preferred.y;
                // The row has a single position, so the last cell fitted in this loop decides it.
                rowRect->anchoredPosition.y = fit.contentY;
                // A lone picture is centred through the left padding: a view 800 wide and a
                // picture 384 wide give 208.
                if (itemImages.size() == 1) {
                    if (auto* group = row->GetBehaviour<HorizontalLayoutGroup>())
                        group->padding.left = std::trunc((view.x - fit.preferred.x) * 0.5f);
                }
            }
        }
    }
    // Comes last because PopGUI destroys this screen's object before it shows the main menu again.
    // It is outside the row check, so the back key works without a gallery too.
    if (BackKeyReleased()) PopGUI();
}

}  // namespace tf
