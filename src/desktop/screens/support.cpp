// The Support route: how to reach the maker, and what to include.

#include "shell/screenregistry.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"

#include <QApplication>
#include <QClipboard>
#include <QSysInfo>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

// Builds a fresh Support widget on each call; the only state is what the lambdas capture.
QWidget* makeSupport(ShellContext& ctx) {
    auto* w = new QWidget();
    w->setObjectName("supportScreen");
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(32, 28, 32, 28);
    col->setSpacing(14);
    col->addWidget(ui::label("Support", "pageTitle", w));
    col->addWidget(ui::wrapped("Questions about DOH costing standards are answered fastest in the Help Center. "
                               "For problems with the application itself, contact Orvane support and include the "
                               "details below.",
                               "pageSubtitle", w));
    auto* card = ui::card("card", w);
    auto* c = new QVBoxLayout(card);
    c->setContentsMargins(20, 16, 20, 16);
    // The app version, the OS name and the folder of the store file make up one string, which is
    // both shown and copied.
    const QString details = QStringLiteral("Orvane Costing %1\n%2\nData folder: %3")
                                .arg(QApplication::applicationVersion(), QSysInfo::prettyProductName(),
                                     QString::fromStdString(ctx.storeFile().parent_path().string()));
    c->addWidget(ui::label("System details", "sectionTitle", card));
    c->addWidget(ui::wrapped(details, "muted", card));
    auto* copy = ui::button("Copy details", nullptr, card);
    // details is captured by value, so Copy still works after makeSupport returns.
    QObject::connect(copy, &QPushButton::clicked, card, [details] { QApplication::clipboard()->setText(details); });
    c->addWidget(copy, 0, Qt::AlignLeft);
    card->setMaximumWidth(720);
    col->addWidget(card);
    auto* help = ui::button("Open Help Center", "primary", w);
    // ctx is captured by reference, so the ShellContext must outlive this widget.
    QObject::connect(help, &QPushButton::clicked, w, [&ctx] { ctx.navigate("/ask-ai"); });
    col->addWidget(help, 0, Qt::AlignLeft);
    col->addStretch(1);
    return w;
}

// Ties "/support" to makeSupport.
const ScreenRegistration reg("/support", makeSupport);

}  // namespace

}  // namespace orvane::desktop
