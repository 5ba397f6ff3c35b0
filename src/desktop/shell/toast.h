#pragma once
// Transient notifications shown as a stack in the corner of the window.

#include <QString>

namespace orvane::desktop {

enum class ToastType { Success, Error, Warning, Info };

struct Toast {
    QString id;  // "toast-{epochMs}-{rand7}"; given by showToast
    ToastType type = ToastType::Info;
    QString title;
    QString message;
    int durationMs = 5000;  // 0 = until dismissed
};

inline constexpr int kDefaultToastMs = 5000;
inline constexpr int kErrorToastMs = 8000;

}  // namespace orvane::desktop
