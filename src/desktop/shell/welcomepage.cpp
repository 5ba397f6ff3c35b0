/*
 * Shows a three-step onboarding card. A stacked widget holds one content page per step, and
 * showStep keeps that page, the title and description from kSteps, the progress markers and the
 * button states in line. Back and Next, also bound to the Left and Right arrow keys, move between
 * steps 0 and 2. On the last step, Next emits completed instead of advancing. The widget records
 * nothing itself; it only emits the signal.
 */
#include "shell/welcomepage.h"

#include "shell/ui.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

// Title and description for one step, looked up by step number in showStep.
struct StepText {
    const char* title;
    const char* description;
};
// Holds three entries, matching the three pages added to m_pages and the three markers. showStep
// indexes it directly, so callers keep step within 0..2.
const StepText kSteps[3] = {
    {"Welcome to Orvane Clinical Costing",
     "The clinical costing platform designed for Abu Dhabi healthcare providers."},
    {"Your Data Stays Local", "All patient and financial data is stored securely on your device."},
    {"Ready to Start", "You're all set to begin using Orvane Clinical Costing."},
};

// Builds a vertical list of wrapped labels, each prefixed with a bullet and two spaces, indented 8
// px from the left.
QWidget* bulletList(const QStringList& items, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(8, 0, 0, 0);
    col->setSpacing(6);
    for (const auto& item : items) col->addWidget(ui::wrapped(QStringLiteral("\u2022  ") + item, nullptr, w));
    return w;
}

// Content for step 0. The trailing stretch keeps the bullets at the top of the stack page.
QWidget* page1(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(ui::label("Orvane Clinical Costing helps you:", "sectionTitle", w));
    col->addWidget(bulletList({"Prepare annual cost submissions for DOH Shafafiya platform",
                               "Run step-down and reciprocal cost allocation", "Validate data against DOH standards",
                               "Get expert guidance on costing questions"},
                              w));
    col->addStretch(1);
    return w;
}

// Content for step 1: a highlighted card with bold lead text, then the list of server tasks.
QWidget* page2(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    auto* box = ui::card("softCard", w);
    auto* boxCol = new QVBoxLayout(box);
    auto* line = ui::wrapped(QStringLiteral("<b>Zero cloud storage of patient data.</b> Your sensitive information "
                                            "never leaves your device."),
                             nullptr, box);
    // RichText makes the <b> markup render as bold instead of leaving the format to
    // auto-detection.
    line->setTextFormat(Qt::RichText);
    boxCol->addWidget(line);
    col->addWidget(box);
    col->addSpacing(8);
    col->addWidget(ui::label("The server only handles:", "sectionTitle", w));
    col->addWidget(bulletList({"Allocation calculations (data is processed, not stored)",
                               "Help center queries (no patient data sent)"},
                              w));
    col->addStretch(1);
    return w;
}

// Content for step 2, ending with a rich-text help hint.
QWidget* page3(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(ui::label("Next steps:", "sectionTitle", w));
    col->addWidget(bulletList({"Set up your facility and costing period",
                               "Import your cost center structure and GL data", "Configure allocation drivers",
                               "Run allocation and prepare your submission"},
                              w));
    col->addSpacing(8);
    auto* help = ui::wrapped(QStringLiteral("Need help? Use the <b>Help Center</b> anytime for instant guidance."),
                             "muted", w);
    help->setTextFormat(Qt::RichText);
    col->addWidget(help);
    col->addStretch(1);
    return w;
}

}  // namespace

WelcomePage::WelcomePage(QWidget* parent) : QWidget(parent) {
    setObjectName("welcomePage");
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* card = ui::card("card", this);
    // Fixed width; the stretches around the card below, and above and below it in outer, centre it
    // in both directions.
    card->setFixedWidth(620);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(36, 32, 36, 28);
    col->setSpacing(14);

    auto* markers = new QHBoxLayout();
    markers->setSpacing(8);
    // One thin frame per step. The role property lets the stylesheet style them, and showStep's
    // "filled" property marks the steps reached.
    for (auto& m : m_markers) {
        m = new QFrame(card);
        m->setProperty("role", "stepMarker");
        m->setFixedHeight(6);
        markers->addWidget(m, 1);
    }
    col->addLayout(markers);
    col->addSpacing(6);
    m_title = ui::wrapped({}, "pageTitle", card);
    m_description = ui::wrapped({}, "pageSubtitle", card);
    col->addWidget(m_title);
    col->addWidget(m_description);
    col->addSpacing(6);
    m_pages = new QStackedWidget(card);
    m_pages->addWidget(page1(m_pages));
    m_pages->addWidget(page2(m_pages));
    m_pages->addWidget(page3(m_pages));
    // Keeps at least 190 px for page content, whichever page is shown.
    m_pages->setMinimumHeight(190);
    col->addWidget(m_pages, 1);

    auto* buttons = new QHBoxLayout();
    m_back = ui::button("Back", nullptr, card);
    m_next = ui::button("Next", "primary", card);
    m_next->setDefault(true);
    buttons->addWidget(m_back);
    buttons->addStretch(1);
    buttons->addWidget(m_next);
    col->addLayout(buttons);

    auto* center = new QHBoxLayout();
    center->addStretch(1);
    center->addWidget(card);
    center->addStretch(1);
    outer->addLayout(center);
    outer->addStretch(1);

    connect(m_back, &QPushButton::clicked, this, [this] {
        // The guard keeps m_step at 0 or above even if the slot fires on the first step.
        if (m_step > 0) showStep(m_step - 1);
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        // Steps 0 and 1 advance. On step 2 the button reads "Get Started" and emits completed
        // without changing step, so each further click emits again.
        if (m_step < 2) showStep(m_step + 1);
        else emit completed();
    });
    // The shortcuts call click(), which does nothing on a disabled button, so Left is ignored on
    // step 0. Right on the last step also emits completed.
    auto* left = new QShortcut(QKeySequence(Qt::Key_Left), this);
    connect(left, &QShortcut::activated, m_back, &QPushButton::click);
    auto* right = new QShortcut(QKeySequence(Qt::Key_Right), this);
    connect(right, &QShortcut::activated, m_next, &QPushButton::click);
    // Starts on step 0, which sets the first title, markers and a disabled Back.
    showStep(0);
}

// Reads the title label, which after construction holds kSteps[m_step].title.
QString WelcomePage::currentTitle() const { return m_title->text(); }

void WelcomePage::showStep(int step) {
    m_step = step;
    m_pages->setCurrentIndex(step);
    m_title->setText(QString::fromUtf8(kSteps[step].title));
    m_description->setText(QString::fromUtf8(kSteps[step].description));
    // Markers up to and including the current step are filled; at step 1, markers 0 and 1 are
    // filled and marker 2 is not.
    for (int i = 0; i < 3; ++i) ui::setProp(m_markers[i], "filled", i <= step);
    m_back->setEnabled(step > 0);
    m_next->setText(step == 2 ? "Get Started" : "Next");
    // Focus returns to Next after every step change.
    m_next->setFocus();
}

}  // namespace orvane::desktop
