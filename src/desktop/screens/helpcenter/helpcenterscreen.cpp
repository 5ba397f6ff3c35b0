/*
 * Runs the Help Center chat at "/ask-ai". The conversation is held in an assistance::HelpChat, and
 * ChatInput is the question box. sendMessage and retryLastMessage pass the HelpChat result to
 * dispatch. dispatch loads the endpoint settings, runs askAssistant on the global thread pool, and
 * posts the answer back to the main thread, where complete records it. Each change ends in
 * rebuild, which recreates the whole message list from the chat. The destructor requests a shared
 * cancel token, a QPointer drops answers that arrive after the screen is gone, and leaving the
 * route clears the conversation.
 */
#include "screens/helpcenter/helpcenterscreen.h"

#include "common/timeutil.h"
#include "host/endpoints.h"
#include "screens/helpcenter/flowlayout.h"
#include "shell/screenregistry.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace orvane::desktop {

namespace {

// The same route string is used both for registration and for the route-change check that clears
// the chat.
constexpr const char* kRoute = "/ask-ai";

// The empty state shows these questions as chip buttons, two per row.
const char* const kQuickQuestions[] = {
    "List the 15 Cost Buckets",          "How do I map Cost Buckets?",   "List the 14 Cost Types",
    "What are the submission deadlines?", "Explain Step-Down Allocation", "Explain Reciprocal Allocation",
};

// The rate limit holds for the whole run of the application, not one visit of the screen.
assistance::RateLimiter& sessionLimiter() {
    // A function-local static is created on first use and lives until exit, so every screen
    // instance shares one limiter.
    static assistance::RateLimiter limiter;
    return limiter;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

QLabel* chip(const QString& text, QWidget* parent) {
    auto* l = ui::label(text, "chip", parent);
    // Chips are plain labels whose text cannot be selected or clicked.
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

}  // namespace

// ------------------------------------------------------------------ input

ChatInput::ChatInput(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName("chatInput");
    setPlaceholderText("Ask a question about clinical costing...");
    // Tab moves the focus instead of inserting a tab character.
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(this, &QPlainTextEdit::textChanged, this, &ChatInput::fitHeight);
    fitHeight();
}

void ChatInput::fitHeight() {
    // A QPlainTextEdit document reports its height in lines, so the height is lines × lineSpacing
    // + 22, clamped to 48–200. For example, 3 lines at a 16 px spacing give 70 px.
    const int lines = std::max(1, static_cast<int>(document()->size().height()));
    const int wanted = lines * fontMetrics().lineSpacing() + 22;
    setFixedHeight(std::clamp(wanted, 48, 200));
}

void ChatInput::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter without Shift emits submitted and is swallowed. Shift+Enter inserts the newline
    // itself. Every other key gets the default handling.
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        emit submitted();
        return;
    }
    if (enter) {
        insertPlainText("\n");
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// ------------------------------------------------------------------ screen

HelpCenterScreen::HelpCenterScreen(ShellContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setObjectName("helpCenterScreen");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 28, 32, 20);
    outer->setSpacing(12);

    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->addWidget(ui::label("Help Center", "pageTitle", this));
    titles->addWidget(ui::wrapped("Get answers about DOH clinical costing standards, allocation methods, and more.",
                                  "pageSubtitle", this));
    header->addLayout(titles, 1);
    m_clear = ui::button("Clear conversation", nullptr, this);
    header->addWidget(m_clear, 0, Qt::AlignTop);
    outer->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    auto* body = new QWidget();
    m_scroll->setWidget(body);
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 4, 8, 4);
    outer->addWidget(m_scroll, 1);

    auto* box = ui::card("card", this);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(10, 8, 10, 8);
    m_input = new ChatInput(box);
    m_send = ui::button("Send", "primary", box);
    boxRow->addWidget(m_input, 1);
    boxRow->addWidget(m_send, 0, Qt::AlignBottom);
    outer->addWidget(box);
    auto* hint = ui::label("Press Enter to send, Shift+Enter for new line", "muted", this);
    outer->addWidget(hint);

    // Send and Enter both pass the full text to sendMessage. HelpChat decides whether the text is
    // blank or an answer is still pending, and dispatch then returns early.
    connect(m_send, &QPushButton::clicked, this, [this] { sendMessage(m_input->toPlainText()); });
    connect(m_input, &ChatInput::submitted, this, [this] { sendMessage(m_input->toPlainText()); });
    connect(m_input, &QPlainTextEdit::textChanged, this, &HelpCenterScreen::updateSendButton);
    connect(m_clear, &QPushButton::clicked, this, &HelpCenterScreen::clearConversation);
    auto* bar = m_scroll->verticalScrollBar();
    // When new widgets grow the scroll range, the view jumps to the bottom while m_followNewest is
    // set. Any scroll action by the user clears the flag until the next rebuild.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (m_followNewest) bar->setValue(max);
    });
    connect(bar, &QScrollBar::actionTriggered, this, [this] { m_followNewest = false; });
    // The conversation is not kept once the analyst leaves the screen.
    connect(&ctx, &ShellContext::currentRouteChanged, this, [this](const QString& route) {
        // The conversation is cleared only when it is non-empty, which avoids a needless rebuild
        // on every route change.
        if (route != QLatin1String(kRoute) && !m_chat.messages().empty()) clearConversation();
    });
    rebuild();
}

assistance::AskContext HelpCenterScreen::context() const {
    assistance::AskContext c;
    // Only the stage path of the next action is passed; when there is none, the context keeps its
    // defaults.
    if (const auto& next = m_ctx.nextAction()) c.currentStep = next->stagePath;
    return c;
}

// Tells any worker still waiting in askAssistant to stop. Each worker holds its own shared_ptr to
// the token, so the token outlives the screen.
HelpCenterScreen::~HelpCenterScreen() { m_cancel->request(); }

void HelpCenterScreen::sendMessage(const QString& text) {
    dispatch(m_chat.sendMessage(text.toStdString(), sessionLimiter(), context(), timeutil::nowEpochMs()));
}

void HelpCenterScreen::retryLastMessage() {
    dispatch(m_chat.retryLastMessage(sessionLimiter(), context(), timeutil::nowEpochMs()));
}

void HelpCenterScreen::clearConversation() {
    m_chat.clearConversation();
    rebuild();
}

void HelpCenterScreen::dispatch(assistance::HelpChat::Sent sent) {
    if (!sent.outgoing && !sent.error) return;  // blank, or an answer is pending
    // The box is cleared whenever something was sent or an error came back.
    m_input->clear();
    if (sent.error) m_ctx.error("Chat Error", qs(*sent.error));
    if (sent.outgoing) {
        // The endpoint settings are read from the store file's folder on each send. If that fails,
        // the error is passed to complete as the answer for the pending assistant message.
        auto endpoints = host::loadEndpointSettings(m_ctx.storeFile().parent_path());
        const std::string id = sent.outgoing->assistantId;
        if (!endpoints) {
            if (auto error = m_chat.complete(id, Result<assistance::AskAnswer>(endpoints.errorValue())))
                m_ctx.error("Chat Error", qs(*error));
        } else {
            QPointer<HelpCenterScreen> self(this);
            // The request and settings move into shared_ptrs that the worker lambda captures, so
            // the lambda owns them after dispatch returns.
            auto request = std::make_shared<assistance::AskRequest>(std::move(sent.outgoing->request));
            auto settings = std::make_shared<host::EndpointSettings>(std::move(*endpoints));
            auto cancel = m_cancel;
            QThreadPool::globalInstance()->start([self, id, request, settings, cancel] {
                auto answer = std::make_shared<Result<assistance::AskAnswer>>(
                    assistance::askAssistant(*settings, *request, std::chrono::seconds(60), *cancel));
                // A queued call on the application object runs the result handler on the main
                // thread, where m_chat and the widgets may be touched.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, id, answer] {
                        // The screen may have been destroyed while the answer was awaited; the
                        // QPointer is then null and the answer is dropped.
                        if (!self) return;
                        if (auto error = self->m_chat.complete(id, *answer)) self->m_ctx.error("Chat Error", qs(*error));
                        self->rebuild();
                    },
                    Qt::QueuedConnection);
            });
        }
    }
    // Rebuilding here shows the user's message and the pending reply at once, before any answer
    // arrives.
    rebuild();
}

void HelpCenterScreen::updateSendButton() {
    // Send is enabled only when the text is not blank and no answer is pending.
    m_send->setEnabled(!m_input->toPlainText().trimmed().isEmpty() && !m_chat.pending());
}

void HelpCenterScreen::rebuild() {
    // Every call discards the previous content and lays out all messages again from m_chat.
    auto* col = ui::freshContent(m_content, m_body);
    col->setSpacing(14);
    const auto& messages = m_chat.messages();
    m_clear->setVisible(!messages.empty());
    if (messages.empty()) {
        col->addWidget(emptyState());
    } else {
        for (const auto& m : messages) col->addWidget(messageRow(m));
    }
    col->addStretch(1);
    updateSendButton();
    // The newest message is at the bottom: follow it while the layout settles,
    // until the analyst scrolls.
    m_followNewest = true;
    m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
}

QWidget* HelpCenterScreen::emptyState() {
    auto* w = new QWidget();
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 32, 0, 0);
    col->setSpacing(10);
    auto centred = [&](QLabel* l) {
        l->setAlignment(Qt::AlignHCenter);
        col->addWidget(l);
    };
    centred(ui::label("How can I help you today?", "sectionTitle", w));
    centred(ui::wrapped("Ask me anything about DOH clinical costing standards, cost allocation methods, submission "
                        "requirements, or troubleshooting your costing data.",
                        "muted", w));
    col->addSpacing(8);
    centred(ui::label("Try a quick question:", "muted", w));
    auto* row = new QHBoxLayout();
    auto* grid = new QGridLayout();
    grid->setSpacing(8);
    int i = 0;
    for (const char* question : kQuickQuestions) {
        auto* b = ui::button(question, "chip", w);
        b->setObjectName("quickQuestion");
        // The captured pointer refers to a string literal, so it stays valid for the life of the
        // button.
        connect(b, &QPushButton::clicked, this, [this, question] { sendMessage(question); });
        // Six questions at two per row give three rows: index i goes to row i/2 and column i%2.
        grid->addWidget(b, i / 2, i % 2);
        ++i;
    }
    row->addStretch(1);
    row->addLayout(grid);
    row->addStretch(1);
    col->addLayout(row);
    return w;
}

QWidget* HelpCenterScreen::messageRow(const assistance::ChatMessage& m) {
    // Only the role "user" gets a user bubble; any other role is drawn as the assistant.
    const bool user = m.role == "user";
    auto* row = new QWidget();
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* bubble = ui::card(user ? "chatUser" : "chatAssistant", row);
    bubble->setMaximumWidth(760);
    auto* col = new QVBoxLayout(bubble);
    col->setContentsMargins(14, 10, 14, 12);
    col->setSpacing(6);

    auto* head = new QHBoxLayout();
    head->addWidget(ui::label(user ? "You" : "Orvane", "chatAuthor", bubble));
    // The timestamp is in milliseconds since the epoch and is shown as local HH:mm.
    head->addWidget(ui::label(QDateTime::fromMSecsSinceEpoch(m.timestamp).toString("HH:mm"), "muted", bubble));
    head->addStretch(1);
    col->addLayout(head);

    if (m.isLoading) {
        col->addWidget(ui::label("thinking...", "thinking", bubble));
    } else if (m.error) {
        col->addWidget(ui::wrapped(qs(*m.error), "error", bubble));
        auto* retry = ui::button("Retry →", "link", bubble);
        // Retry always calls retryLastMessage; it is not tied to the message in this bubble.
        connect(retry, &QPushButton::clicked, this, [this] { retryLastMessage(); });
        col->addWidget(retry, 0, Qt::AlignLeft);
    } else {
        if (!user) addAnswerDetails(m, col, bubble);
        else col->addWidget(ui::wrapped(qs(m.content), nullptr, bubble));
    }
    // A stretch before a user bubble pushes it right, and one after an assistant bubble pushes it
    // left. The bubble's stretch factor is 4 against 1, with a maximum width of 760.
    if (user) line->addStretch(1);
    line->addWidget(bubble, 4);
    if (!user) line->addStretch(1);
    return row;
}

void HelpCenterScreen::addAnswerDetails(const assistance::ChatMessage& m, QVBoxLayout* col, QWidget* bubble) {
    if (m.complexity) {
        // For example, complexity "simple" with one iteration gives "simple • 1 iteration". A
        // missing count shows as 0 iterations.
        const auto n = m.iterationsUsed.value_or(0);
        auto* badge = ui::label(qs(*m.complexity) + QString::fromUtf8(" • ") + QString::number(n) +
                                    (n == 1 ? " iteration" : " iterations"),
                                "infoBadge", bubble);
        col->addWidget(badge, 0, Qt::AlignLeft);
    }
    auto* content = ui::wrapped(qs(m.content), nullptr, bubble);
    // Plain text keeps the answer from being read as HTML.
    content->setTextFormat(Qt::PlainText);
    col->addWidget(content);

    auto chipRow = [&](const char* title, const QList<QPair<QString, QString>>& chips) {
        // An empty list adds neither a title nor a box; the chips wrap across rows through
        // FlowLayout.
        if (chips.isEmpty()) return;
        col->addWidget(ui::label(title, "chatSection", bubble));
        auto* box = new QWidget(bubble);
        auto* flow = new FlowLayout(box, 6);
        for (const auto& [text, tip] : chips) {
            auto* c = chip(text, box);
            if (!tip.isEmpty()) c->setToolTip(tip);
            flow->addWidget(c);
        }
        col->addWidget(box);
    };
    QList<QPair<QString, QString>> sources, actions;
    for (const auto& s : m.sources)
        sources.append({qs(s.title) + " (" + qs(s.category) + ")",
                        "Relevance: " + QString::number(std::lround(s.relevance * 100)) + "%"});
    for (const auto& a : m.suggestedActions) actions.append({qs(a), {}});
    chipRow("Sources:", sources);
    chipRow("Suggested Actions:", actions);

    // A reasoning path is shown only when it has more than one step, in a hidden card that the
    // link toggles.
    if (m.reasoningPath.size() > 1) {
        auto* toggle = ui::button("View reasoning path (" + QString::number(m.reasoningPath.size()) + " steps)", "link",
                                  bubble);
        auto* steps = ui::card("softCard", bubble);
        auto* list = new QVBoxLayout(steps);
        list->setContentsMargins(10, 8, 10, 8);
        for (const auto& s : m.reasoningPath)
            list->addWidget(ui::wrapped("Step " + QString::number(s.iteration) + ": " + qs(s.tool) + "(" + qs(s.query) +
                                            ") → " + QString::number(s.resultsCount) + " results",
                                        "muted", steps));
        steps->hide();
        // The card is the connection's context, so the connection ends when the card is destroyed.
        connect(toggle, &QPushButton::clicked, steps, [steps] { steps->setVisible(!steps->isVisible()); });
        col->addWidget(toggle, 0, Qt::AlignLeft);
        col->addWidget(steps);
    }
}

namespace {
// Ties kRoute to a factory that creates a HelpCenterScreen for the given context.
const ScreenRegistration reg(kRoute, [](ShellContext& ctx) -> QWidget* { return new HelpCenterScreen(ctx); });
}  // namespace

}  // namespace orvane::desktop
