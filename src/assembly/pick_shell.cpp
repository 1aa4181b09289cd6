/*
 * Checks before physics steps and again late in the frame, and deactivates its own object once the
 * part is missing or disassembled.
 */
#include "assembly/pick_shell.h"

#include "parts/disassemble.h"

namespace tf {

TF_BEHAVIOUR(PickShell);

void PickShell::Reflect(TypeBuilder& t) {
    t.Field<&PickShell::part>("part");
}

void PickShell::Check() {
    const Disassemble* d = part.Get();
    if (!d || d->GetDisassembled()) Owner().SetActive(false);
}

void PickShell::FixedUpdate() {
    Check();
}

void PickShell::LateUpdate() {
    Check();
}

}  // namespace tf
