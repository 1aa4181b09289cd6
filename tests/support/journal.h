// Test behaviours that write what happens to them into a shared journal.
#pragma once

#include <string>
#include <vector>

#include "platform/scene/scene.h"

namespace tf::testing {

using Journal = std::vector<std::string>;

// Handles "Ping" (no value), "Count" (a number) and "Flip" (a flag), writing
// "<label>:<message>[=value]" lines.
class Recorder : public Behaviour {
public:
    std::string label;
    Journal* journal = nullptr;
    int pings = 0;
    float lastNumber = 0;

    void OnPing() { Write("Ping"); }
    void OnCount(float n) {
        lastNumber = n;
        Write("Count=" + std::to_string(static_cast<int>(n)));
    }
    void OnFlip(bool on) { Write(on ? "Flip=true" : "Flip=false"); }

    static void Reflect(TypeBuilder& t) {
        t.Field<&Recorder::label>("label");
        t.Handler<&Recorder::OnPing>("Ping");
        t.Handler<&Recorder::OnCount>("Count");
        t.Handler<&Recorder::OnFlip>("Flip");
    }

private:
    void Write(const std::string& what) {
        ++pings;
        if (journal) journal->push_back(label + ":" + what);
    }
};

// Adds a recorder with a label and a journal to an object.
inline Recorder& AddRecorder(SceneObject& o, std::string label, Journal& journal) {
    Recorder& r = o.AddBehaviour<Recorder>();
    r.label = std::move(label);
    r.journal = &journal;
    return r;
}

}  // namespace tf::testing
