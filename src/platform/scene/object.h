// Handles to scene objects and behaviours. The scene owns every object and behaviour;
// everything else holds Ref<T>, which reads as empty from the moment its target is
// destroyed (not only when its memory is reclaimed at the end of the frame).
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace tf {

// Shared between an object and the handles to it; outlives the object.
struct LifeFlag {
    bool alive = true;
};

// Base of everything a Ref can point at (scene objects and behaviours).
class RefTarget {
public:
    RefTarget() : life_(std::make_shared<LifeFlag>()) {}
    RefTarget(const RefTarget&) = delete;
    RefTarget& operator=(const RefTarget&) = delete;
    virtual ~RefTarget() { life_->alive = false; }

    // False from the moment the object is marked destroyed.
    bool IsAlive() const { return alive_; }
    const std::shared_ptr<LifeFlag>& Life() const { return life_; }

protected:
    void MarkDead() {
        alive_ = false;
        life_->alive = false;
    }

private:
    std::shared_ptr<LifeFlag> life_;
    bool alive_ = true;  // the same as life_->alive, without the indirection
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // T may be incomplete where a Ref is only stored or copied.
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(U* target) : ptr_(target) {
        if (target) life_ = static_cast<const RefTarget*>(target)->Life();
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
        : ptr_(other.Raw()), life_(other.LifeToken()) {}

    // The target, or nullptr once it is destroyed or when the handle is empty.
    T* Get() const { return life_ && life_->alive ? ptr_ : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const Ref& other) const { return Get() == other.Get(); }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }

    // The pointer as stored, alive or not; for bookkeeping only, never dereference.
    T* Raw() const { return ptr_; }
    const std::shared_ptr<LifeFlag>& LifeToken() const { return life_; }
    void Reset() { *this = Ref(); }

private:
    T* ptr_ = nullptr;
    std::shared_ptr<LifeFlag> life_;
};

// Downcast of a handle; empty when the target is not a T.
template <class T, class U>
Ref<T> RefCast(const Ref<U>& r) {
    return Ref<T>(dynamic_cast<T*>(r.Get()));
}

}  // namespace tf
