/*
 * Moves field values between level data and C++ objects, and keeps the type descriptions that
 * drive this. LoadRecord matches data members to FieldInfo entries, whose load functions lead to
 * the FieldOps loaders; bad input is reported through LoadContext and leaves the field as it was.
 * References are loaded in two phases: a loader queues the path, and ResolveReferences fills in
 * the handle later, once the objects can be found. TypeInfo holds a behaviour type's fields and
 * handlers, and BehaviourRegistry finds it by name.
 */
#include "platform/scene/reflect.h"

#include <cxxabi.h>

#include <algorithm>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace tf {

// ---- LoadContext

void LoadContext::Error(std::string_view problem) {
    // Counts the problem and logs where it happened. The line runs file, object path, field path,
    // problem; the field part is left out when no field is open, and an empty object path shows as
    // "/".
    ++errors_;
    std::string line = file_;
    line += ": ";
    line += objectPath_.empty() ? "/" : objectPath_;
    std::string field = FieldPath();
    if (!field.empty()) {
        line += ": ";
        line += field;
    }
    line += ": ";
    line += problem;
    Log::Error(line);
}

// Each push needs a matching Pop, or later errors name the wrong field.
void LoadContext::PushField(std::string_view name) {
    fieldPath_.emplace_back(name);
}
void LoadContext::PushIndex(std::size_t index) {
    fieldPath_.push_back("[" + std::to_string(index) + "]");
}
void LoadContext::Pop() {
    if (!fieldPath_.empty()) fieldPath_.pop_back();
}
std::string LoadContext::FieldPath() const {
    std::string out;
    for (const std::string& part : fieldPath_) {
        // Names are joined with dots, while indexes attach directly: the parts "items", "[2]" and
        // "pos" give "items[2].pos".
        if (!out.empty() && part[0] != '[') out += '.';
        out += part;
    }
    return out;
}

void LoadContext::DeferReference(std::string path, std::function<bool(SceneObject*)> resolve,
                                 std::string_view expected) {
    // The location is put together now because the object and field paths will have moved on by
    // the time the reference is resolved.
    std::string where = objectPath_.empty() ? "/" : objectPath_;
    std::string field = FieldPath();
    if (!field.empty()) where += ": " + field;
    pending_.push_back(
        {std::move(path), std::move(resolve), std::move(where), std::string(expected)});
}

// Call this when every object that a path may name exists and the fields being filled have not
// moved since loading. A null from find means a dangling path; a false from resolve means the
// object exists but lacks what the field expects.
void LoadContext::ResolveReferences(const std::function<SceneObject*(std::string_view)>& find) {
    for (Pending& p : pending_) {
        SceneObject* target = find(p.path);
        std::string problem;
        if (!target) {
            problem = "dangling reference \"" + p.path + "\": no such object";
        } else if (!p.resolve(target)) {
            problem = "reference \"" + p.path + "\" has no " + p.expected;
        }
        if (!problem.empty()) {
            // Counted and logged here rather than through Error(), which would add the current
            // location instead of the one saved with the reference.
            ++errors_;
            Log::Error(file_ + ": " + p.where + ": " + problem);
        }
    }
    // Drops the callbacks with the slot addresses they hold, so a second call does not resolve
    // them again.
    pending_.clear();
}

// ---- scalar field types

namespace {

// Reports a type mismatch itself, so callers just return on false and the field keeps its value.
bool Expect(const DataNode& n, DataNode::Type type, LoadContext& c, std::string_view what) {
    if (n.GetType() == type) return true;
    c.Error("expected " + std::string(what) + ", got " + std::string(n.TypeName()));
    return false;
}

bool ReadFloats(const DataNode& n, LoadContext& c, float* out, std::size_t count,
                std::string_view what) {
    if (n.GetType() != DataNode::Type::Array || n.Size() != count) {
        c.Error("expected " + std::string(what) + ", got " + std::string(n.TypeName()));
        return false;
    }
    // Values are gathered here first, so a bad element leaves out untouched instead of half
    // written. The size limits count to 4.
    float values[4];
    for (std::size_t i = 0; i < count; ++i) {
        DataNode e = n.At(i);
        // The negated comparison also rejects NaN, which fails every comparison. A double such as
        // 1e39 is finite but beyond FLT_MAX, so it is refused before the cast to float.
        if (e.GetType() != DataNode::Type::Number || !(std::fabs(e.AsNumber()) <= FLT_MAX)) {
            c.Error("expected " + std::string(what) + ", element " + std::to_string(i) +
                    " is not a finite number");
            return false;
        }
        values[i] = static_cast<float>(e.AsNumber());
    }
    for (std::size_t i = 0; i < count; ++i)
        out[i] = values[i];
    return true;
}

void AppendFloat(float f, std::string& out) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", f);
    out += buf;
}

void AppendFloats(const float* f, std::size_t count, std::string& out) {
    out += '(';
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ", ";
        AppendFloat(f[i], out);
    }
    out += ')';
}

}  // namespace

void FieldOps<bool>::Load(bool& v, const DataNode& n, LoadContext& c) {
    if (Expect(n, DataNode::Type::Bool, c, "true or false")) v = n.AsBool();
}
void FieldOps<bool>::Dump(const bool& v, std::string& out) {
    out += v ? "true" : "false";
}

// Accepts 3.0 as 3 but rejects 3.5, whose floor is 3, and anything outside the 32-bit range.
void FieldOps<int>::Load(int& v, const DataNode& n, LoadContext& c) {
    if (!Expect(n, DataNode::Type::Number, c, "a whole number")) return;
    const double d = n.AsNumber();
    // Range first (NaN fails both), then the cast, which is then exact.
    if (!(d >= -2147483648.0 && d <= 2147483647.0) || d != std::floor(d)) {
        c.Error("expected a whole number from -2147483648 to 2147483647, got " +
                reflect_detail::NumberText(d));
        return;
    }
    v = static_cast<int>(d);
}
void FieldOps<int>::Dump(const int& v, std::string& out) {
    out += std::to_string(v);
}

void FieldOps<float>::Load(float& v, const DataNode& n, LoadContext& c) {
    if (!Expect(n, DataNode::Type::Number, c, "a number")) return;
    const double d = n.AsNumber();
    // Written as a negation so that NaN is refused along with values too large for a float.
    if (!(std::fabs(d) <= FLT_MAX)) {
        c.Error("number " + reflect_detail::NumberText(d) + " out of range");
        return;
    }
    v = static_cast<float>(d);
}
void FieldOps<float>::Dump(const float& v, std::string& out) {
    AppendFloat(v, out);
}

void FieldOps<double>::Load(double& v, const DataNode& n, LoadContext& c) {
    if (Expect(n, DataNode::Type::Number, c, "a number")) v = n.AsNumber();
}
void FieldOps<double>::Dump(const double& v, std::string& out) {
    char buf[40];
    // Seventeen significant digits are enough to read the same double back, at the price of longer
    // text: 0.1 prints as 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    out += buf;
}

void FieldOps<std::string>::Load(std::string& v, const DataNode& n, LoadContext& c) {
    if (Expect(n, DataNode::Type::String, c, "a string")) v = n.AsString();
}
void FieldOps<std::string>::Dump(const std::string& v, std::string& out) {
    reflect_detail::DumpQuoted(v, out);
}

void FieldOps<Vec2>::Load(Vec2& v, const DataNode& n, LoadContext& c) {
    // Passing &v.x relies on the vector's components lying next to each other in memory, as do the
    // other vector and colour functions here.
    ReadFloats(n, c, &v.x, 2, "[x, y]");
}
void FieldOps<Vec2>::Dump(const Vec2& v, std::string& out) {
    AppendFloats(&v.x, 2, out);
}
void FieldOps<Vec3>::Load(Vec3& v, const DataNode& n, LoadContext& c) {
    ReadFloats(n, c, &v.x, 3, "[x, y, z]");
}
void FieldOps<Vec3>::Dump(const Vec3& v, std::string& out) {
    AppendFloats(&v.x, 3, out);
}
void FieldOps<Vec4>::Load(Vec4& v, const DataNode& n, LoadContext& c) {
    ReadFloats(n, c, &v.x, 4, "[x, y, z, w]");
}
void FieldOps<Vec4>::Dump(const Vec4& v, std::string& out) {
    AppendFloats(&v.x, 4, out);
}

// Rotations are written as Euler degrees [x, y, z] in level data.
void FieldOps<Quat>::Load(Quat& v, const DataNode& n, LoadContext& c) {
    Vec3 e;
    if (ReadFloats(n, c, &e.x, 3, "Euler degrees [x, y, z]")) v = Euler(e);
}
void FieldOps<Quat>::Dump(const Quat& v, std::string& out) {
    // The angles come back in [0, 360), so the text can differ from the level data: a turn of -90
    // about y prints as about 270.
    Vec3 e = EulerAngles(v);
    AppendFloats(&e.x, 3, out);
}

// Colours: [r, g, b] or [r, g, b, a], components 0 to 1.
void FieldOps<Color>::Load(Color& v, const DataNode& n, LoadContext& c) {
    float f[4] = {0, 0, 0, 1};
    // Only an array of exactly three takes this branch, and its alpha becomes 1. Everything else,
    // including values that are not arrays, goes to the four-component read, which reports the
    // mismatch.
    if (n.GetType() == DataNode::Type::Array && n.Size() == 3) {
        if (ReadFloats(n, c, f, 3, "a colour [r, g, b(, a)]")) v = {f[0], f[1], f[2], 1};
    } else if (ReadFloats(n, c, f, 4, "a colour [r, g, b(, a)]")) {
        v = {f[0], f[1], f[2], f[3]};
    }
}
void FieldOps<Color>::Dump(const Color& v, std::string& out) {
    AppendFloats(&v.r, 4, out);
}

void FieldOps<Ref<SceneObject>>::Load(Ref<SceneObject>& v, const DataNode& n, LoadContext& c) {
    std::string path;
    if (!reflect_detail::ReadReferencePath(n, c, path)) return;
    // The callback keeps the address of the field, so the object holding v must stay alive and in
    // place until ResolveReferences has run. A null or empty path returns before this and leaves v
    // unchanged.
    Ref<SceneObject>* slot = &v;
    c.DeferReference(
        std::move(path),
        [slot](SceneObject* o) {
            *slot = Ref<SceneObject>(o);
            // Any scene object fits this field, so the only possible failure is a path that finds
            // nothing.
            return true;
        },
        "object");
}
void FieldOps<Ref<SceneObject>>::Dump(const Ref<SceneObject>& v, std::string& out) {
    out += v ? v->Path() : std::string("none");
}
void FieldOps<Ref<SceneObject>>::Remap(Ref<SceneObject>& v, const RefRemap& r) {
    // The lookup uses the stored pointer, alive or not. When the map has no counterpart the handle
    // is kept as it is. The static_cast requires that a scene object is mapped to another scene
    // object.
    if (RefTarget* to = r.Find(v.Raw())) v = Ref<SceneObject>(static_cast<SceneObject*>(to));
}

namespace reflect_detail {

std::string ObjectPathOf(const RefTarget* object) {
    // dynamic_cast gives null both for a null pointer and for a target that is not a scene object,
    // so either prints "none".
    auto* o = dynamic_cast<const SceneObject*>(object);
    return o ? o->Path() : std::string("none");
}

std::string NumberText(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

void DumpQuoted(std::string_view text, std::string& out) {
    out += '"';
    for (char ch : text) {
        // Quotes and backslashes get a backslash in front, and a newline becomes the two
        // characters \n, which keeps the dump on one line. Other characters pass through
        // unchanged.
        if (ch == '"' || ch == '\\') out += '\\';
        if (ch == '\n') {
            out += "\\n";
            continue;
        }
        out += ch;
    }
    out += '"';
}

// A reference is a path string, or null for none.
bool ReadReferencePath(const DataNode& n, LoadContext& c, std::string& path) {
    // False means there is nothing to resolve: null and an empty string do so silently, a wrong
    // type after an error. Callers need not tell these apart.
    if (n.GetType() == DataNode::Type::Null) return false;
    if (n.GetType() != DataNode::Type::String) {
        c.Error("expected an object path, got " + std::string(n.TypeName()));
        return false;
    }
    path = n.AsString();
    return !path.empty();
}

void LoadRecord(void* self, const std::vector<FieldInfo>& fields, const DataNode& n,
                LoadContext& c) {
    if (n.GetType() != DataNode::Type::Object) {
        c.Error("expected an object, got " + std::string(n.TypeName()));
        return;
    }
    // The loop follows the members in the data, not the fields of the type. Fields the data omits
    // therefore keep their current values, and a misspelt name is reported as unknown.
    for (const std::string& name : n.MemberNames()) {
        c.PushField(name);
        const FieldInfo* field = nullptr;
        for (const FieldInfo& f : fields) {
            if (f.name == name) field = &f;
        }
        if (field) {
            field->load(self, n.Member(name), c);
        } else {
            c.Error("unknown field");
        }
        // Runs for known and unknown fields alike, which keeps the path balanced for the next
        // member.
        c.Pop();
    }
}

// Writes the fields in list order, for example {speed: 2, name: "a"}.
void DumpRecord(const void* self, const std::vector<FieldInfo>& fields, std::string& out) {
    out += '{';
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ", ";
        out += fields[i].name;
        out += ": ";
        fields[i].dump(self, out);
    }
    out += '}';
}

}  // namespace reflect_detail

// ---- types and the registry

void TypeBuilder::AddHandler(const HandlerInfo& info) {
    // Replacing in place keeps the handler's position and leaves one entry per name, which the
    // index built by TypeInfo depends on.
    for (HandlerInfo& h : handlers_) {
        if (h.name == info.name) {  // a derived type replaces its base's handler
            h = info;
            return;
        }
    }
    handlers_.push_back(info);
}

TypeInfo::TypeInfo(std::string name, std::unique_ptr<Behaviour> (*create)(), TypeBuilder built,
                   std::uint8_t hooks)
    : name_(std::move(name)),
      hooks_(hooks),
      create_(create),
      fields_(std::move(built.Fields())),
      handlers_(std::move(built.Handlers())) {
    // Builds a table from name id to handler position plus one, with 0 for no handler, the rule
    // Send follows when it subtracts 1 from a slot. If the first handler's name has id 5, the
    // table grows to 6 entries and entry 5 holds 1. The 16-bit entries limit a type to 65535
    // handlers.
    for (std::size_t i = 0; i < handlers_.size(); ++i) {
        std::uint32_t id = handlers_[i].name.Id();
        if (id >= byName_.size()) byName_.resize(id + 1, 0);
        byName_[id] = static_cast<std::uint16_t>(i + 1);
    }
}

std::unique_ptr<Behaviour> TypeInfo::Create() const {
    // A type described without a create function yields null, so callers must check the result.
    return create_ ? create_() : nullptr;
}

const FieldInfo* TypeInfo::FindField(std::string_view name) const {
    for (const FieldInfo& f : fields_) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

std::string TypeNameOf(const char* mangled) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. If
    // demangling fails, the mangled name is used instead.
    std::unique_ptr<char, void (*)(void*)> text(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && text ? text.get() : mangled;
    // Strip namespaces, but not inside template arguments.
    std::size_t cut = 0;
    // depth counts open angle brackets, so only a "::" outside them moves the cut. For
    // "tf::Ref<tf::Door>" the colons at index 2 set the cut to 4 and the result is
    // "Ref<tf::Door>".
    int depth = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<') ++depth;
        if (name[i] == '>') --depth;
        if (depth == 0 && name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') cut = i + 2;
    }
    return name.substr(cut);
}

BehaviourRegistry& BehaviourRegistry::Get() {
    // Created on first use, so types can be added from static initialisers in any order.
    static BehaviourRegistry registry;
    return registry;
}

bool BehaviourRegistry::Add(std::string_view name, const TypeInfo& (*info)()) {
    // emplace keeps the first entry: adding a name again changes nothing and returns false. Only
    // the function is stored here; it is not called until Find needs the type.
    return types_.emplace(std::string(name), info).second;
}

const TypeInfo* BehaviourRegistry::Find(std::string_view name) const {
    auto it = types_.find(std::string(name));
    // Calls the stored function and returns the address of what it refers to, so that function
    // must return a TypeInfo that outlives the call.
    return it == types_.end() ? nullptr : &it->second();
}

std::vector<std::string> BehaviourRegistry::Names() const {
    std::vector<std::string> out;
    for (const auto& [name, info] : types_)
        out.push_back(name);
    // Sorting makes the result independent of the order in which the map is walked.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tf
