#pragma once
// An owner that destroys what it created, the most recently created first. Destructors of owned
// objects must not throw; an object that does is ended without its error spreading. Objects may be
// created and released from more than one thread; the owner's own end comes from one.

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

class Owner {
public:
    Owner() = default;
    ~Owner() { releaseAll(); }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    template <class T, class... Args>
    T* create(Args&&... args) {
        auto holder = std::make_unique<Holder<T>>(std::forward<Args>(args)...);
        T* object = &holder->object;
        const std::lock_guard lock(mutex_);
        owned_.push_back(std::move(holder));
        return object;
    }

    // Destroys one owned object now (for example a header replaced by a new one).
    template <class T>
    void release(T* object) noexcept {
        std::unique_ptr<Base> released;  // destroyed outside the lock
        const std::lock_guard lock(mutex_);
        for (auto it = owned_.begin(); it != owned_.end(); ++it) {
            if ((*it)->address() == static_cast<const void*>(object)) {
                released = std::move(*it);
                owned_.erase(it);
                return;
            }
        }
    }

    void releaseAll() noexcept {
        while (!owned_.empty()) owned_.pop_back();
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual const void* address() const noexcept = 0;
    };
    template <class T>
    struct Holder final : Base {
        template <class... Args>
        explicit Holder(Args&&... args) : object(std::forward<Args>(args)...) {}
        const void* address() const noexcept override { return &object; }
        T object;
    };
    std::mutex mutex_;
    std::vector<std::unique_ptr<Base>> owned_;
};

}  // namespace platform
