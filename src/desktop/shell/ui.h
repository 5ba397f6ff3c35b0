#pragma once
// Small helpers that keep screens consistent: roles for the stylesheet,
// labels, cards and the re-polish needed after a property change.

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QString>
#include <QStyle>
#include <QVariant>

namespace orvane::desktop::ui {

inline void repolish(QWidget* w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

inline void setProp(QWidget* w, const char* name, const QVariant& value) {
    if (w->property(name) == value) return;
    w->setProperty(name, value);
    repolish(w);
}

inline QLabel* label(const QString& text, const char* role = nullptr, QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    if (role) l->setProperty("role", QString::fromLatin1(role));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    return l;
}

inline QLabel* wrapped(const QString& text, const char* role = nullptr, QWidget* parent = nullptr) {
    auto* l = label(text, role, parent);
    l->setWordWrap(true);
    return l;
}

inline QFrame* card(const char* role = "card", QWidget* parent = nullptr) {
    auto* f = new QFrame(parent);
    f->setProperty("role", QString::fromLatin1(role));
    f->setAttribute(Qt::WA_StyledBackground);
    return f;
}

inline QPushButton* button(const QString& text, const char* role = nullptr, QWidget* parent = nullptr) {
    auto* b = new QPushButton(text, parent);
    if (role) b->setProperty("role", QString::fromLatin1(role));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Lays a screen out as one vertically scrolling page with the standard margins;
// returns the layout that the page's content goes into.
inline QVBoxLayout* scrollingPage(QWidget* screen) {
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(screen);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* body = new QWidget();
    scroll->setWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(32, 28, 32, 28);
    return column;
}

// Takes a rebuilt part of a screen off at once; Qt deletes it later.
inline void retire(QWidget*& content) {
    if (!content) return;
    content->hide();  // gone at once, not when the deferred delete runs
    content->deleteLater();
    content = nullptr;
}

// Replaces a screen's content with a fresh widget in `body`; returns the
// column layout that the new content goes into.
inline QVBoxLayout* freshContent(QWidget*& content, QVBoxLayout* body) {
    retire(content);
    content = new QWidget();
    body->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return column;
}

}  // namespace orvane::desktop::ui
