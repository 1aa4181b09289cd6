/*
 * Builds scene objects, templates, layers and behaviours from level JSON and counts the problems
 * it reports on the way. LoadLevel unloads the scene and has LoadSceneFile read the text, which
 * LoadSceneText parses and hands to a Loader. The Loader walks the document while its context
 * tracks the place that messages name, so pushes and pops must pair up. References are resolved
 * last, once the objects they may name exist. Included files run through a Loader of their own,
 * and their problems are added to the total.
 */
#include "platform/scenes/scene_loader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/physics/physics.h"
#include "platform/render/gltf.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/assets.h"
#include "platform/storage/storage.h"

namespace tf {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Deeper "children" chains are cut, so that no level file can exhaust the stack.
constexpr int kMaxDepth = 100;

// The tail of a type message. It starts with the comma, so callers append it straight to what they
// expected.
std::string Got(const DataNode& n) {
    return ", got " + std::string(n.TypeName());
}

// "line L, column C" (both from 1) of the byte at `offset` in `text`.
std::string LineAndColumn(std::string_view text, std::size_t offset) {
    // An offset past the end is taken as the end, so a text that stops too early still gets a
    // position.
    offset = std::min(offset, text.size());
    std::string_view before = text.substr(0, offset);
    std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    std::size_t lastBreak = before.rfind('\n');
    std::size_t column = lastBreak == std::string_view::npos ? offset + 1 : offset - lastBreak;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The parser's explanation without its own prefix and position.
std::string ParseProblem(const std::string& what) {
    // The library's prefix spells the name with an underscore, so this finds the sentence that
    // follows it. The explanation starts after the next colon and space; a message of another form
    // is returned whole.
    std::size_t at = what.find("parse error");
    if (at == std::string::npos) return what;
    std::size_t colon = what.find(": ", at);
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

// A number too large for the JSON reader (1e400). The reader stops at the first one, so
// each is found, noted and blanked out in turn; the field it is in keeps its default.
struct Overflow {
    std::size_t offset = 0;  // of the number's first character in the text
    std::string token;       // the number as written
    // The value's place from the top of the document: a key, or an index when key is empty.
    struct Step {
        std::string key;
        std::size_t index = 0;
    };
    std::vector<Step> path;
    std::vector<DataNode> chain;  // the document's nodes along the path, the blank last
    bool reported = false;
};

// Follows a parse up to its first number too large to read and notes where it stands.
class OverflowFinder : public nlohmann::json_sax<Json> {
public:
    // Set at most once, because the parse stops where it is set.
    std::optional<Overflow> found;

    // Returning true tells the reader to go on. Values themselves are not kept; they only move the
    // count of an open array.
    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override { return Open(true); }
    bool key(string_t& name) override {
        // Keys occur only inside an object, so there is an open entry here.
        open_.back().key = name;
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& e) override {
        constexpr int kNumberOverflow = 406;
        // Other faults stop the parse with nothing found, and ParseLevelText then passes on the
        // first exception. A token longer than the position would make the subtraction below wrap
        // round.
        if (e.id != kNumberOverflow || token.size() > position) return false;
        Overflow o;
        // At position 12 the token 1e400, five characters long, starts at offset 7.
        o.offset = position - token.size();  // the reader stands just past the number
        o.token = token;
        // An open array has counted the open element within it, but not the number.
        for (std::size_t i = 0; i < open_.size(); ++i) {
            const Open_& open = open_[i];
            // In [1, [2, 1e400]] the outer array has counted 1 and the inner array, so its step is
            // 2 - 1 = 1. The inner one has counted only the 2, so its step is 1 as well.
            const std::size_t index = i + 1 == open_.size() ? open.count : open.count - 1;
            o.path.push_back(open.object ? Overflow::Step{open.key, 0} : Overflow::Step{"", index});
        }
        found = std::move(o);
        return false;
    }

private:
    struct Open_ {
        bool object;
        std::string key;        // the member being read
        std::size_t count = 0;  // elements read so far
    };
    // Members of an object are not counted, since their key gives the place.
    bool Value() {
        if (!open_.empty() && !open_.back().object) ++open_.back().count;
        return true;
    }
    bool Open(bool object) {
        // The new container is an element of the one around it, so it must be counted before it is
        // pushed; afterwards the count would go to the container itself.
        Value();
        open_.push_back({object, {}, 0});
        return true;
    }
    bool Close() {
        open_.pop_back();
        return true;
    }
    std::vector<Open_> open_;
};

// Parses `text` into `doc`, blanking out each number too large to read (a null padded with
// spaces, so that every position stays where it was) and noting it in `overflows`. Throws
// what the reader throws for any other fault.
void ParseLevelText(std::string& text, Json& doc, std::vector<Overflow>& overflows) {
    // Each number found costs another full parse, so a text with more of them than this is given
    // up with the reader's own exception.
    constexpr std::size_t kMaxOverflows = 1000;
    for (;;) {
        try {
            // Repeated until no number is too large. Each round blanks one, so the loop ends:
            // [1e400, 2] becomes [null , 2] and then parses.
            doc = Json::parse(text);
            break;
        } catch (const Json::out_of_range&) {
            OverflowFinder finder;
            // A second pass only to find the place, as the exception does not carry the path.
            Json::sax_parse(text, &finder);
            const Overflow* o = finder.found ? &*finder.found : nullptr;
            // The token must have room for "null" and must stand at the offset exactly as
            // reported; otherwise the text is left alone and the exception goes on to the caller.
            if (!o || overflows.size() == kMaxOverflows || o->token.size() < 4 ||
                text.compare(o->offset, o->token.size(), o->token) != 0)
                throw;
            text.replace(o->offset, o->token.size(),
                         "null" + std::string(o->token.size() - 4, ' '));
            // The pointer o looks into the finder, so the value is moved out only after its last
            // use.
            overflows.push_back(std::move(*finder.found));
        }
    }
    // Done after the last parse, because each round may replace the document and with it the nodes
    // these chains refer to. The document must stay in place while the chains are in use.
    for (Overflow& o : overflows) {
        const Json* node = &doc;
        o.chain.push_back(DataNode::Wrap(node));
        for (const Overflow::Step& step : o.path) {
            // An empty key stands for an index, but an object may also have a member whose name is
            // empty, so the kind of the node decides.
            node =
                step.key.empty() && node->is_array() ? &(*node)[step.index] : &node->at(step.key);
            o.chain.push_back(DataNode::Wrap(node));
        }
    }
}

class Loader {
public:
    Loader(Scene& scene, std::string file) : scene_(scene), ctx_(std::move(file), &scene) {}

    LoadContext& Context() { return ctx_; }

    // The numbers too large to read, blanked out of `text`; each is reported at the field
    // whose value holds it, and that field keeps its default.
    void SetOverflows(std::vector<Overflow>* overflows, std::string_view text) {
        // Neither is copied, so the list and the text must outlive their use by this loader.
        overflows_ = overflows;
        text_ = text;
    }
    // Reports the numbers too large to read inside `value` (or all those not reported yet,
    // when `value` is missing); true when there was any.
    bool ReportOverflows(const DataNode& value) {
        if (!overflows_) return false;
        bool any = false;
        for (Overflow& o : *overflows_) {
            if (o.reported) continue;
            // The chain holds all nodes from the document down to the number, so a field matches
            // when the number is anywhere inside it. For a position of [0, 1e400, 0], asking about
            // the whole array finds it, and the caller then skips the field.
            if (!value.IsMissing() &&
                std::find(o.chain.begin(), o.chain.end(), value) == o.chain.end())
                continue;
            ctx_.Error("number overflow parsing '" + o.token + "' at " +
                       LineAndColumn(text_, o.offset) +
                       (value.IsMissing() ? "" : "; left at its default"));
            // Keeps the closing sweep from reporting the number a second time.
            o.reported = true;
            any = true;
        }
        return any;
    }

    // `raw` is the document itself, for its includes; an included document (`included`)
    // includes nothing further.
    void LoadDocument(const DataNode& doc, const Json* raw = nullptr, bool included = false) {
        DataNode layers = doc.Member("layers");
        // Layers come first, so that objects in this file can use the names it gives.
        if (!layers.IsMissing()) LoadLayers(layers);
        for (const std::string& key : doc.MemberNames()) {
            // Unknown keys are reported and the rest of the document is still loaded.
            if (key == "layers" || key == "objects" || key == "templates" || key == "include")
                continue;
            ctx_.PushField(key);
            ctx_.Error("unknown key (expected layers, objects, templates or include)");
            ctx_.Pop();
        }
        DataNode objects = doc.Member("objects");
        // The parent path tells the two kinds of root apart: empty for scene objects, "@" for
        // templates.
        if (!objects.IsMissing()) LoadList(objects, nullptr, "", "objects", false, 0);
        DataNode templates = doc.Member("templates");
        if (!templates.IsMissing()) LoadList(templates, nullptr, "@", "templates", true, 0);
        if (raw && raw->is_object() && raw->contains("include")) {
            ctx_.SetObjectPath("");
            if (included) {
                ctx_.PushField("include");
                ctx_.Error("an included file cannot include others; its include is skipped");
                ctx_.Pop();
            } else {
                LoadIncludes(raw->at("include"));
            }
        }
        ctx_.SetObjectPath("");
        // Runs after the objects, templates and includes, so a reference may name an object that
        // stands later in the file. An included document resolves its own references when it ends,
        // which is before the next include of the outer file is loaded. A path starting with "@"
        // is looked up among the templates, without that sign.
        ctx_.ResolveReferences([this](std::string_view path) -> SceneObject* {
            if (!path.empty() && path.front() == '@') return scene_.FindTemplate(path.substr(1));
            return scene_.Find(path);
        });
    }

private:
    // "include": [{"file": "common/level_rig.json", "overrides": {...}}]: the objects and
    // templates of a shared file under the levels folder, loaded after this file's own, with
    // the overrides applied first. Overrides are by object path ("/HUD", "@Bomb"): a key
    // that names one of the object's behaviour types merges fields into it, any other key
    // replaces that key of the object. Problems in the included file name both files.
    void LoadIncludes(const Json& list) {
        ctx_.PushField("include");
        if (!list.is_array()) {
            ctx_.Error("expected an array of {\"file\": ..., \"overrides\": {...}}");
            ctx_.Pop();
            return;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The index goes into the messages, and an entry that fails does not stop the ones
            // after it.
            ctx_.PushIndex(i);
            LoadInclude(list[i]);
            ctx_.Pop();
        }
        ctx_.Pop();
    }

    // "common/level_rig.json": names inside the levels folder, no way out of it.
    static bool SafeIncludePath(const std::string& path) {
        // The length is tested before substr, since the subtraction would wrap round for a shorter
        // path. Six characters means at least one in front of ".json".
        if (path.empty() || path.size() < 6 || path.substr(path.size() - 5) != ".json")
            return false;
        std::size_t from = 0;
        int parts = 0;
        while (from <= path.size()) {
            const std::size_t slash = std::min(path.find('/', from), path.size());
            // Each name between slashes is checked alone. For "common/level_rig.json" the first
            // round takes "common" and moves to 7, the second takes the rest up to 21 and moves to
            // 22, which ends the loop with two parts.
            if (!IsBareFileName(path.substr(from, slash - from))) return false;
            ++parts;
            from = slash + 1;
        }
        // At most two folders above the file.
        return parts <= 3;
    }

    // Looks an object up by path in the parsed JSON, before any scene object is made from it.
    // Among siblings with the same name the first one wins. The pointer leads into doc and is good
    // only until the lists around it change.
    static Json* FindInJson(Json& doc, const std::string& path) {
        const bool isTemplate = !path.empty() && path.front() == '@';
        // The condition counts as 0 or 1, so one leading sign is cut off and "HUD" finds the same
        // object as "/HUD".
        std::string rest =
            path.substr(!path.empty() && (path.front() == '@' || path.front() == '/'));
        Json* list = doc.is_object() && doc.contains(isTemplate ? "templates" : "objects")
                         ? &doc[isTemplate ? "templates" : "objects"]
                         : nullptr;
        Json* found = nullptr;
        // One level a round: "HUD/Clock" finds HUD, leaves "Clock" and goes on in HUD's children.
        while (list && list->is_array() && !rest.empty()) {
            const std::size_t slash = std::min(rest.find('/'), rest.size());
            const std::string name = rest.substr(0, slash);
            found = nullptr;
            for (Json& o : *list) {
                if (o.is_object() && o.contains("name") && o["name"] == name) {
                    found = &o;
                    break;
                }
            }
            if (!found) return nullptr;
            rest = slash < rest.size() ? rest.substr(slash + 1) : std::string();
            list = found->contains("children") ? &(*found)["children"] : nullptr;
        }
        // A part of the path is left over when an object on the way has no children, or children
        // that are not an array; that counts as not found.
        return rest.empty() ? found : nullptr;
    }

    // Changes the parsed document itself, so the loader later sees overridden values as if the
    // file had held them. A bad override is reported and the others still apply.
    void ApplyOverrides(Json& doc, const Json& overrides) {
        ctx_.PushField("overrides");
        if (!overrides.is_object()) {
            ctx_.Error("expected an object of overrides by object path");
            ctx_.Pop();
            return;
        }
        for (const auto& [path, changes] : overrides.items()) {
            ctx_.PushField(path);
            Json* object = FindInJson(doc, path);
            if (!object) {
                ctx_.Error("the included file has no object " + path + "; override skipped");
            } else if (!changes.is_object()) {
                ctx_.Error("expected an object of changes");
            } else {
                for (const auto& [key, value] : changes.items()) {
                    Json* behaviour = nullptr;
                    if (object->contains("behaviours") && (*object)["behaviours"].is_array()) {
                        for (Json& b : (*object)["behaviours"]) {
                            // Only the first behaviour of the type is changed.
                            if (b.is_object() && b.contains("type") && b["type"] == key) {
                                behaviour = &b;
                                break;
                            }
                        }
                    }
                    // Merging goes one level deep: a field given here is replaced whole and the
                    // behaviour's other fields stay. When the value is not an object, the key is
                    // set on the object itself.
                    if (behaviour && value.is_object()) {
                        for (const auto& [field, v] : value.items())
                            (*behaviour)[field] = v;
                    } else {
                        (*object)[key] = value;
                    }
                }
            }
            ctx_.Pop();
        }
        ctx_.Pop();
    }

    // Loads one shared file into the same scene. Apart from a bad entry or path and an unreadable
    // file, which belong to the outer file, problems are counted by the inner loader and added to
    // errors_ on the ways out.
    void LoadInclude(const Json& entry) {
        if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string()) {
            ctx_.Error("expected {\"file\": \"common/level_rig.json\"}");
            return;
        }
        const std::string path = entry["file"].get<std::string>();
        if (!SafeIncludePath(path)) {
            ctx_.Error("refusing include \"" + path +
                       "\": it must name a .json file inside the levels folder");
            return;
        }
        fs::path file = LevelsFolder() / path;
        std::error_code ec;
        // A file in the levels folder comes before one of the same path in the shared folder. When
        // neither exists, the message below names the levels folder.
        if (!fs::exists(file, ec) && !SharedLevelsFolder().empty() &&
            fs::exists(SharedLevelsFolder() / path, ec))
            file = SharedLevelsFolder() / path;
        std::optional<std::string> text = ReadFile(file);
        if (!text) {
            ctx_.Error("cannot read the included file " + file.string());
            return;
        }
        Json doc;
        std::vector<Overflow> overflows;
        // Made after the document and the overflow list, and so destroyed before them, since it
        // keeps pointers to the list. The label joins both file names for its messages.
        Loader inner(scene_, ctx_.File() + " > " + file.string());
        try {
            ParseLevelText(*text, doc, overflows);
        } catch (const Json::exception& e) {
            inner.Context().Error(std::string("bad JSON: ") + e.what());
            errors_ += inner.Context().Errors();
            return;
        }
        // Must come before the document is loaded. Mistakes in the overrides are reported in the
        // outer context, because that is the file they are written in.
        if (entry.contains("overrides")) ApplyOverrides(doc, entry["overrides"]);
        DataNode root = DataNode::Wrap(&doc);
        if (root.GetType() != DataNode::Type::Object) {
            inner.Context().Error("expected an object at the top level; nothing included");
            errors_ += inner.Context().Errors();
            return;
        }
        // Overflow positions refer to the text before the overrides; report them plainly.
        inner.SetOverflows(&overflows, *text);
        // The last argument forbids further includes, so files that include each other cannot
        // loop.
        inner.LoadDocument(root, &doc, true);
        inner.Context().SetObjectPath("");
        inner.ReportOverflows(DataNode());
        // The inner loader includes nothing, so its context holds its full count.
        errors_ += inner.Context().Errors();
    }

public:
    // Kept apart from the context's own errors; the caller adds the two.
    int IncludedErrors() const { return errors_; }

private:
    int errors_ = 0;  // problems of included files

    // {"8": "Parts"}: a file's names win, so a name it gives moves to the index it gives.
    void LoadLayers(const DataNode& layers) {
        ctx_.PushField("layers");
        if (layers.GetType() != DataNode::Type::Object) {
            ctx_.Error("expected an object of layer names by index" + Got(layers));
            ctx_.Pop();
            return;
        }
        // Tells a name given twice in this file, which is an error, from a name the scene already
        // had, which may move.
        std::map<std::string, int, std::less<>> named;  // by this file
        for (const std::string& key : layers.MemberNames()) {
            ctx_.PushField(key);
            int index = ParseLayerIndex(key);
            DataNode value = layers.Member(key);
            std::string name = value.AsString();
            if (ReportOverflows(value)) {
                ctx_.Pop();
                continue;
            }
            if (index < 0) {
                ctx_.Error("layer index must be a whole number from 1 to 31");
            } else if (value.GetType() != DataNode::Type::String) {
                ctx_.Error("expected a layer name" + Got(value));
            } else if (name.empty()) {
                ctx_.Error("layer name is empty");
            } else if (scene_.LayerIndex(name) == 0) {
                ctx_.Error("\"" + name + "\" is layer 0 and cannot be given to another");
            } else if (auto it = named.find(name); it != named.end()) {
                ctx_.Error("layer name \"" + name + "\" is already layer " +
                           std::to_string(it->second));
            } else {
                // If "Parts" was layer 5 and the file gives it to 8, layer 5 loses its name first,
                // so that a name never leads to two layers.
                for (int i = 1; i < Scene::kLayerCount; ++i) {
                    if (i != index && scene_.LayerName(i) == name) scene_.SetLayerName(i, "");
                }
                scene_.SetLayerName(index, name);
                named.emplace(name, index);
            }
            ctx_.Pop();
        }
        ctx_.Pop();
    }

    // Returns -1 for anything but a usable index. Two digits at most means stoi cannot overflow or
    // throw; "08" is read as 8, and "0" is refused because layer 0 cannot be renamed.
    static int ParseLayerIndex(const std::string& key) {
        if (key.empty() || key.size() > 2) return -1;
        for (char ch : key) {
            if (ch < '0' || ch > '9') return -1;
        }
        int index = std::stoi(key);
        return index >= 1 && index < Scene::kLayerCount ? index : -1;
    }

    // A list of objects under `parent` (null: roots). `parentPath` is "" for scene roots and
    // "@" for template roots.
    void LoadList(const DataNode& list, SceneObject* parent, const std::string& parentPath,
                  std::string_view key, bool templates, int depth) {
        // A lone "@" is only a mark for the template list and not an object, so messages about the
        // list show no path.
        ctx_.SetObjectPath(parentPath == "@" ? "" : parentPath);
        ctx_.PushField(key);
        if (list.GetType() != DataNode::Type::Array) {
            ctx_.Error("expected an array of objects" + Got(list));
            ctx_.Pop();
            return;
        }
        // Roots are at depth 0, so levels 0 to 99 load and a list at 100 is skipped whole.
        if (depth >= kMaxDepth) {
            ctx_.Error("objects nested deeper than " + std::to_string(kMaxDepth) +
                       " levels; skipped");
            ctx_.Pop();
            return;
        }
        // Popped before the entries, because CheckObject pushes the key again together with the
        // index.
        ctx_.Pop();
        for (std::size_t i = 0; i < list.Size(); ++i) {
            DataNode node = list.At(i);
            std::string name;
            // A skipped entry takes its children with it, but its siblings still load.
            if (!CheckObject(node, key, i, name)) continue;
            // Gives "/Room/Door" for scene objects, "@Bomb" for a template and "@Bomb/Fuse" for
            // its child.
            std::string path = parentPath == "@" ? "@" + name : parentPath + "/" + name;
            SceneObject& object =
                templates ? scene_.CreateTemplate(name, parent) : scene_.CreateObject(name, parent);
            LoadObject(node, object, path, templates, depth);
            // Loading the entry and its children has moved the object path, so it is set back for
            // messages about the next entry.
            ctx_.SetObjectPath(parentPath == "@" ? "" : parentPath);
        }
    }

    // Whether the list entry is an object with a usable name; reports it if not.
    bool CheckObject(const DataNode& node, std::string_view key, std::size_t index,
                     std::string& name) {
        ctx_.PushField(key);
        ctx_.PushIndex(index);
        DataNode nameNode = node.Member("name");
        bool ok = false;
        if (node.GetType() != DataNode::Type::Object) {
            ctx_.Error("expected an object" + Got(node));
        } else if (nameNode.IsMissing()) {
            ctx_.Error("object has no name; skipped with its children");
        } else if (nameNode.GetType() != DataNode::Type::String) {
            ctx_.Error("expected a name" + Got(nameNode) + "; skipped with its children");
        } else if (nameNode.AsString().empty() ||
                   nameNode.AsString().find('/') != std::string::npos) {
            ctx_.Error("object name \"" + nameNode.AsString() +
                       "\" must be non-empty and without '/'; skipped with its children");
        } else {
            name = nameNode.AsString();
            ok = true;
        }
        ctx_.Pop();
        ctx_.Pop();
        return ok;
    }

    // Applies the plain keys first, then the behaviours, then the model's shadow settings and last
    // the children. ShadowsToModel depends on this order: it needs the model and the object's own
    // renderer in place.
    void LoadObject(const DataNode& node, SceneObject& object, const std::string& path,
                    bool templates, int depth) {
        ctx_.SetObjectPath(path);
        Transform& t = object.GetTransform();
        for (const std::string& key : node.MemberNames()) {
            if (key == "name" || key == "behaviours" || key == "children") continue;
            DataNode value = node.Member(key);
            ctx_.PushField(key);
            // A field holding a number too large to read is passed over whole, so none of its
            // other numbers are applied either.
            if (ReportOverflows(value)) {
                ctx_.Pop();
                continue;
            }
            if (key == "tag") {
                // Loading starts from the present value, here and in the branches below, so
                // whatever the load leaves untouched stays as it was.
                std::string tag = object.Tag();
                FieldOps<std::string>::Load(tag, value, ctx_);
                object.SetTag(std::move(tag));
            } else if (key == "layer") {
                LoadLayer(object, value);
            } else if (key == "active") {
                bool active = object.ActiveSelf();
                FieldOps<bool>::Load(active, value, ctx_);
                object.SetActive(active);
            } else if (key == "position") {
                Vec3 position = t.LocalPosition();
                FieldOps<Vec3>::Load(position, value, ctx_);
                t.SetLocalPosition(position);
            } else if (key == "rotation") {
                Vec3 euler = t.LocalEulerAngles();
                FieldOps<Vec3>::Load(euler, value, ctx_);
                t.SetLocalEulerAngles(euler);
            } else if (key == "scale") {
                Vec3 scale = t.LocalScale();
                FieldOps<Vec3>::Load(scale, value, ctx_);
                t.SetLocalScale(scale);
            } else if (key == "mesh" && value.GetType() == DataNode::Type::String &&
                       IsGltfMeshName(value.AsString())) {
                LoadGltfMeshKey(object, value.AsString(), ctx_);
            } else if (key == "mesh") {
                AssetRef<Mesh> mesh;
                FieldOps<AssetRef<Mesh>>::Load(mesh, value, ctx_);
                object.SetSharedMesh(mesh.data);
            } else if (key == "model") {
                if (value.GetType() == DataNode::Type::String) {
                    LoadModelKey(object, value.AsString(), ctx_);
                } else {
                    ctx_.Error("expected a model file name" + Got(value));
                }
            } else {
                ctx_.Error("unknown key");
            }
            ctx_.Pop();
        }
        DataNode behaviours = node.Member("behaviours");
        if (!behaviours.IsMissing()) LoadBehaviours(object, behaviours);
        if (!node.Member("model").IsMissing()) ShadowsToModel(object);
        // The children come after ShadowsToModel, which sets the renderers below the object.
        // Loaded earlier, the level's own child objects would get these settings as well.
        DataNode children = node.Member("children");
        if (!children.IsMissing())
            LoadList(children, &object, path, "children", templates, depth + 1);
    }

    // A MeshRenderer on the object that holds a model gives its shadow settings to the
    // model's renderers (a room that should not throw shadows over what stands in it).
    static void ShadowsToModel(SceneObject& object) {
        const MeshRenderer* own = object.GetBehaviour<MeshRenderer>();
        // Without a renderer of its own the object says nothing about shadows, and the model keeps
        // its settings.
        if (!own) return;
        for (MeshRenderer* r : object.GetBehavioursInChildren<MeshRenderer>(true)) {
            r->castShadows = own->castShadows;
            r->receiveShadows = own->receiveShadows;
        }
    }

    void LoadLayer(SceneObject& object, const DataNode& value) {
        if (value.GetType() == DataNode::Type::String) {
            std::string name = value.AsString();
            if (!object.SetLayer(std::string_view(name)))
                ctx_.Error("unknown layer \"" + name + "\"");
        } else if (value.GetType() == DataNode::Type::Number) {
            // The load reports through the context and returns nothing that is used here, so a
            // grown error count is the sign that it failed. Leaving then avoids a second message
            // and keeps the layer.
            int before = ctx_.Errors();
            int layer = object.Layer();
            FieldOps<int>::Load(layer, value, ctx_);
            if (ctx_.Errors() != before) return;
            if (layer < 0 || layer >= Scene::kLayerCount) {
                ctx_.Error("layer " + std::to_string(layer) + " out of range (0 to 31)");
            } else {
                object.SetLayer(layer);
            }
        } else {
            ctx_.Error("expected a layer name or number" + Got(value));
        }
    }

    // Adds one behaviour per usable entry and fills in its fields. An entry whose type is unknown
    // or cannot be made is reported and skipped, and the next one is tried.
    void LoadBehaviours(SceneObject& object, const DataNode& list) {
        if (list.GetType() != DataNode::Type::Array) {
            ctx_.PushField("behaviours");
            ctx_.Error("expected an array of behaviours" + Got(list));
            ctx_.Pop();
            return;
        }
        for (std::size_t i = 0; i < list.Size(); ++i) {
            DataNode node = list.At(i);
            // Until the type is known, messages name the entry by its index; from then on they
            // name the type instead, which is why these two are popped before the type's name is
            // pushed.
            ctx_.PushField("behaviours");
            ctx_.PushIndex(i);
            const TypeInfo* type = FindType(node);
            Behaviour* behaviour = type ? object.AddBehaviour(*type) : nullptr;
            // Tells a known type that could not be created from an unknown one, which FindType has
            // already reported.
            if (type && !behaviour) {
                ctx_.Error("behaviour type \"" + type->Name() +
                           "\" cannot be made from level data");
            }
            ctx_.Pop();
            ctx_.Pop();
            if (!behaviour) continue;
            ctx_.PushField(type->Name());
            for (const std::string& key : node.MemberNames()) {
                if (key == "type") continue;
                DataNode value = node.Member(key);
                ctx_.PushField(key);
                if (ReportOverflows(value)) {
                    ctx_.Pop();
                    continue;
                }
                // Tested before the registered fields, so a field of this name in the type itself
                // would not be reached.
                if (key == "enabled") {
                    bool enabled = behaviour->Enabled();
                    FieldOps<bool>::Load(enabled, value, ctx_);
                    behaviour->SetEnabled(enabled);
                } else if (const FieldInfo* field = type->FindField(key)) {
                    // The field's own load function writes straight into the behaviour, which must
                    // be of the type the field was found in.
                    field->load(behaviour, value, ctx_);
                } else {
                    ctx_.Error("unknown field");
                }
                ctx_.Pop();
            }
            ctx_.Pop();
        }
    }

    // The registered type a behaviour entry names; reports it when there is none.
    const TypeInfo* FindType(const DataNode& node) {
        if (node.GetType() != DataNode::Type::Object) {
            ctx_.Error("expected a behaviour object" + Got(node));
            return nullptr;
        }
        // The checks run from the entry to its type value to the registry, so only the first thing
        // wrong with an entry is reported.
        DataNode typeNode = node.Member("type");
        if (typeNode.IsMissing()) {
            ctx_.Error("behaviour has no type");
            return nullptr;
        }
        if (typeNode.GetType() != DataNode::Type::String) {
            ctx_.Error("expected a behaviour type name" + Got(typeNode));
            return nullptr;
        }
        std::string name = typeNode.AsString();
        const TypeInfo* type = BehaviourRegistry::Get().Find(name);
        if (!type) ctx_.Error("unknown behaviour type \"" + name + "\"");
        return type;
    }

    Scene& scene_;
    LoadContext ctx_;
    std::vector<Overflow>* overflows_ = nullptr;
    // Offsets are turned into lines and columns against this text, so it needs the same line
    // breaks and lengths as the text that was parsed.
    std::string_view text_;
};

}  // namespace

// Returns the number of problems, 0 when all went well. parsed, which may be null, turns true once
// the top level is known to be an object, so it can be true although fields were reported.
int LoadSceneText(Scene& scene, std::string_view json, std::string_view fileLabel, bool* parsed) {
    if (parsed) *parsed = false;
    Loader loader(scene, std::string(fileLabel));
    LoadContext& ctx = loader.Context();
    Json doc;
    // A copy, since ParseLevelText writes blanks into it. The blanks keep the length, so positions
    // hold for the original too, which is what messages are worked out from.
    std::string text(json);
    std::vector<Overflow> overflows;
    try {
        ParseLevelText(text, doc, overflows);
    } catch (const Json::parse_error& e) {
        // e.byte counts the characters read, the offending one included.
        std::size_t offset = e.byte > 0 ? e.byte - 1 : 0;
        ctx.Error("bad JSON at " + LineAndColumn(json, offset) + ": " + ParseProblem(e.what()));
        return ctx.Errors();
    } catch (const Json::exception& e) {
        ctx.Error(std::string("bad JSON: ") + e.what());
        return ctx.Errors();
    }
    DataNode root = DataNode::Wrap(&doc);
    if (root.GetType() != DataNode::Type::Object) {
        ctx.Error("expected an object at the top level" + Got(root) + "; nothing loaded");
        return ctx.Errors();
    }
    if (parsed) *parsed = true;
    loader.SetOverflows(&overflows, json);
    // No return stands between the start and the end of the batch; the checks that can leave early
    // are all above.
    scene.BeginBatch();
    loader.LoadDocument(root, &doc);
    scene.EndBatch();
    // Those in places that are not fields (an object's name, a behaviour's type).
    ctx.SetObjectPath("");
    loader.ReportOverflows(DataNode());
    // The context counts this file's problems and the loader counts those of its includes.
    return ctx.Errors() + loader.IncludedErrors();
}

int LoadSceneFile(Scene& scene, const fs::path& file, bool* parsed) {
    if (parsed) *parsed = false;
    std::optional<std::string> text = ReadFile(file);  // reports what went wrong
    // An unreadable file counts as one problem, and the scene is left untouched.
    if (!text) return 1;
    return LoadSceneText(scene, *text, file.string(), parsed);
}

namespace {
// Which level a scene holds.
struct LoadedLevel : SceneService {
    // Takes the scene as a service but keeps nothing of it.
    explicit LoadedLevel(Scene&) {}
    std::string name;
};
}  // namespace

std::string CurrentLevelName(const Scene& scene) {
    const LoadedLevel* loaded = scene.FindService<LoadedLevel>();
    // Empty when LoadLevel has not stored a name in this scene; loading from a file or text
    // directly does not set one.
    return loaded ? loaded->name : std::string();
}

// Replaces the scene's content with the named level and returns the number of problems.
int LoadLevel(Scene& scene, std::string_view name, bool* parsed) {
    // The name may live in something the unload below destroys (a screen's field).
    const std::string sceneName(name);
    if (parsed) *parsed = false;
    // Checked before the unload, so a refused name leaves the present scene standing.
    if (!IsBareFileName(sceneName)) {
        Log::Error("Refusing level name \"" + std::string(sceneName) +
                   "\": it must be a bare name inside " + LevelsFolder().string());
        return 1;
    }
    scene.Unload();
    // Levels that change gravity change it for themselves only.
    if (PhysicsWorld* world = scene.FindService<PhysicsWorld>()) world->SetGravity(kDefaultGravity);
    bool read = false;
    const int problems = LoadSceneFile(scene, LevelsFolder() / sceneName / "scene.json", &read);
    if (parsed) *parsed = read;
    // The name is stored although single fields may have failed, since read only says that the
    // document was usable.
    if (read) scene.Service<LoadedLevel>().name = sceneName;
    return problems;
}

}  // namespace tf
