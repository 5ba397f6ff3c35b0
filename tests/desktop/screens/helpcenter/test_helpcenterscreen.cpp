// The Help Center screen on the offscreen platform, talking to an assistant
// service on loopback.

#include "app/theme.h"
#include "host/endpoints.h"
#include "screens/helpcenter/helpcenterscreen.h"
#include "shell/shellcontext.h"
#include "support/loopbackhttps.h"
#include "support/tempdir.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <mutex>

using namespace orvane;
using namespace orvane::desktop;
using Json = nlohmann::json;

namespace {

// Canned success reply for every ask request; the tests look for its message text verbatim
// (newline included), the "complex • 2 iterations" line built from complexity and iterationsUsed,
// source labels whose relevance 0.87 appears as the tooltip "Relevance: 87%", and a fold button
// counting its two reasoningPath entries.
const Json kAnswer = {
    {"success", true},
    {"data",
     {{"message", "There are 15 cost buckets.\nWard, ICU and OR are three of them."},
      {"sources", {{{"title", "DOH Costing Standard"}, {"category", "standard"}, {"relevance", 0.87}},
                   {{"title", "Shafafiya Guide"}, {"category", "guide"}, {"relevance", 0.4}}}},
      {"suggestedActions", {"Open Cost Centers", "Review GL mapping"}},
      {"reasoningPath",
       {{{"iteration", 1}, {"tool", "search"}, {"query", "cost buckets"}, {"resultsCount", 4}},
        {{"iteration", 2}, {"tool", "lookup"}, {"query", "Ward"}, {"resultsCount", 1}}}},
      {"complexity", "complex"},
      {"iterationsUsed", 2}}}};

// isVisibleTo(root) keeps labels that would show once root is shown and drops any that are
// explicitly hidden, so texts held by collapsed or hidden parts of the screen are not counted.
QStringList labelTexts(QWidget* root) {
    QStringList out;
    for (auto* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root)) out << l->text();
    return out;
}

// Returns the first label whose text matches exactly, whether visible or not, or nullptr; the
// caller gets the widget back to check its tooltip, property or visibility, and multi-line texts
// must include their "\n".
QLabel* findLabel(QWidget* root, const QString& text) {
    for (auto* l : root->findChildren<QLabel*>())
        if (l->text() == text) return l;
    return nullptr;
}

// Exact text match, so labels carrying arrows such as "Retry →" must be built with
// QString::fromUtf8 by the caller; nullptr when none matches.
QPushButton* findButton(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

}  // namespace

// Every test slot runs between init and cleanup, so each gets its own temporary directory,
// loopback assistant service and ShellContext.
class HelpCenterScreenTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TempDir> m_dir;
    std::unique_ptr<testing::TrustedLoopback> m_service;
    std::unique_ptr<ShellContext> m_ctx;
    // The loopback handler runs on the server's thread while tests change the reply on the test
    // thread; both sides take this lock around m_status and m_body.
    std::mutex m_mutex;
    int m_status = 200;
    std::string m_body = kAnswer.dump();

    // Sets the status and body that every following /api/chat/ask request receives, until the next
    // call.
    void answer(int status, std::string body) {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_body = std::move(body);
    }

private slots:
    void init() {
        m_dir = std::make_unique<testing::TempDir>();
        // The service is created and started before the endpoint settings are written, because its
        // host and port and its CA file are only known once it exists.
        m_service = std::make_unique<testing::TrustedLoopback>(m_dir->path());
        m_service->server.post("/api/chat/ask", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            res.status = m_status;
            res.set_content(m_body, "application/json");
        });
        m_service->server.start();
        host::EndpointSettings endpoints;
        endpoints.assistantServiceHost = m_service->server.hostPort();
        endpoints.caBundle = m_service->caFile.string();
        QVERIFY(host::saveEndpointSettings(m_dir->path(), endpoints).ok());
        // The settings file is saved into the same directory before the ShellContext is opened
        // from it.
        m_ctx = std::make_unique<ShellContext>(store::Store::openInDir(m_dir->path()));
        // The reply lives on the test object and outlives a single test, so a failure reply left
        // by one test is reset to the canned success here.
        answer(200, kAnswer.dump());
    }
    void cleanup() {
        // Torn down in reverse order: the context first, then the service, then the directory that
        // holds the store and the CA file.
        m_ctx.reset();
        m_service.reset();
        m_dir.reset();
    }

    void emptyConversationOffersQuickQuestions() {
        HelpCenterScreen screen(*m_ctx);
        screen.show();
        const auto texts = labelTexts(&screen);
        QVERIFY(texts.contains("Help Center"));
        QVERIFY(texts.contains("Get answers about DOH clinical costing standards, allocation methods, and more."));
        QVERIFY(texts.contains("How can I help you today?"));
        QVERIFY(texts.contains("Try a quick question:"));
        QVERIFY(texts.contains("Press Enter to send, Shift+Enter for new line"));
        QStringList quick;
        // Quick-question buttons are found by the object name "quickQuestion"; QCOMPARE on the
        // list checks their order as well as their texts.
        for (auto* b : screen.findChildren<QPushButton*>("quickQuestion")) quick << b->text();
        QCOMPARE(quick, (QStringList{"List the 15 Cost Buckets", "How do I map Cost Buckets?", "List the 14 Cost Types",
                                     "What are the submission deadlines?", "Explain Step-Down Allocation",
                                     "Explain Reciprocal Allocation"}));
        QVERIFY(!screen.clearButton()->isVisible());
        QCOMPARE(screen.input()->placeholderText(), QString("Ask a question about clinical costing..."));

        // Index 2 is "List the 14 Cost Types"; QTRY waits for the reply, and the first stored
        // message must be that exact text.
        QTest::mouseClick(screen.findChildren<QPushButton*>("quickQuestion").at(2), Qt::LeftButton);
        QTRY_VERIFY(!screen.chat().pending());
        QCOMPARE(screen.chat().messages().front().content, std::string("List the 14 Cost Types"));
    }

    void enterSendsAndTheAnswerShowsItsDetails() {
        HelpCenterScreen screen(*m_ctx);
        screen.resize(1000, 800);
        screen.show();
        auto* input = screen.input();
        // With the input empty the send button is disabled.
        QVERIFY(!screen.sendButton()->isEnabled());
        // Blanks send nothing.
        QTest::keyClicks(input, "   ");
        QVERIFY(!screen.sendButton()->isEnabled());
        // Return on whitespace alone sends nothing, so no message is stored.
        QTest::keyClick(input, Qt::Key_Return);
        QVERIFY(screen.chat().messages().empty());

        input->clear();
        QTest::keyClicks(input, "List the 15");
        // Shift+Return inserts a newline instead of sending, giving the two-line text checked
        // below.
        QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(input, "Cost Buckets");
        QCOMPARE(input->toPlainText(), QString("List the 15\nCost Buckets"));
        QVERIFY(screen.sendButton()->isEnabled());
        // Plain Return sends at once: the input empties and two messages exist straight away, the
        // user's and a pending one shown as "thinking...".
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(input->toPlainText(), QString());
        QCOMPARE(screen.chat().messages().size(), std::size_t(2));
        QVERIFY(findLabel(screen.conversation(), "thinking..."));
        QVERIFY(findLabel(screen.conversation(), "You"));
        // Nothing more goes out while the answer is pending.
        QTest::keyClicks(input, "Another");
        QVERIFY(!screen.sendButton()->isEnabled());

        // QTRY polls the event loop until the reply from the loopback service is shown as a label.
        QTRY_VERIFY(findLabel(screen.conversation(), "There are 15 cost buckets.\nWard, ICU and OR are three of them."));
        QVERIFY(screen.sendButton()->isEnabled());
        QVERIFY(screen.clearButton()->isVisible());
        QWidget* view = screen.conversation();
        QVERIFY(findLabel(view, "Orvane"));
        QVERIFY(findLabel(view, QString::fromUtf8("complex • 2 iterations")));
        QVERIFY(findLabel(view, "Sources:"));
        auto* source = findLabel(view, "DOH Costing Standard (standard)");
        QVERIFY(source);
        QCOMPARE(source->toolTip(), QString("Relevance: 87%"));
        QVERIFY(findLabel(view, "Suggested Actions:"));
        QVERIFY(findLabel(view, "Review GL mapping"));
        auto* fold = findButton(view, "View reasoning path (2 steps)");
        QVERIFY(fold);
        // Step text joins the first reasoning entry's iteration 1, tool search, query "cost
        // buckets" and resultsCount 4; it stays hidden until the fold button is clicked.
        auto* step = findLabel(view, QString::fromUtf8("Step 1: search(cost buckets) → 4 results"));
        QVERIFY(step);
        QVERIFY(!step->isVisibleTo(view));
        QTest::mouseClick(fold, Qt::LeftButton);
        QVERIFY(step->isVisibleTo(view));

        const auto sent = m_service->server.received();
        QCOMPARE(sent.size(), std::size_t(1));
        // Exactly one request went out, and its JSON "message" keeps the newline typed with
        // Shift+Return.
        QCOMPARE(Json::parse(sent[0].body)["message"].get<std::string>(), std::string("List the 15\nCost Buckets"));
    }

    void inputGrowsFromFortyEightToTwoHundredPixels() {
        HelpCenterScreen screen(*m_ctx);
        screen.resize(1000, 800);
        screen.show();
        auto* input = screen.input();
        // Starts at 48 pixels; four lines must grow it without reaching the cap, and forty lines
        // stop at exactly 200.
        QCOMPARE(input->height(), 48);
        input->setPlainText("one\ntwo\nthree\nfour");
        // QVERIFY2 prints the actual height when the bounds check fails.
        QVERIFY2(input->height() > 48 && input->height() < 200, qPrintable(QString::number(input->height())));
        input->setPlainText(QString("line\n").repeated(40));
        QCOMPARE(input->height(), 200);
    }

    void aFailedAnswerCanBeRetried() {
        HelpCenterScreen screen(*m_ctx);
        screen.show();
        QList<Toast> toasts;
        // Collects every toast the context emits during this test so the count can be checked.
        connect(m_ctx.get(), &ShellContext::toastShown, this, [&toasts](const Toast& t) { toasts << t; });
        // A 503 with an error envelope; its message must appear both in the conversation, tagged
        // with role "error", and in exactly one "Chat Error" toast.
        answer(503, R"({"success":false,"error":{"code":"DOWN","message":"The assistant is resting"}})");
        screen.sendMessage("Explain Reciprocal Allocation");
        QTRY_VERIFY(findLabel(screen.conversation(), "The assistant is resting"));
        QCOMPARE(toasts.size(), 1);
        const auto toast = toasts.at(0);
        QCOMPARE(toast.title, QString("Chat Error"));
        QCOMPARE(toast.message, QString("The assistant is resting"));
        QCOMPARE(findLabel(screen.conversation(), "The assistant is resting")->property("role").toString(),
                 QString("error"));

        // The reply is switched back to success before Retry is clicked, so the retry gets the
        // canned answer.
        answer(200, kAnswer.dump());
        auto* retry = findButton(screen.conversation(), QString::fromUtf8("Retry →"));
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_VERIFY(!screen.chat().pending());
        const auto& messages = screen.chat().messages();
        // After the retry there are still only two messages, the original question and a non-error
        // reply, while the server counted both requests.
        QCOMPARE(messages.size(), std::size_t(2));
        QCOMPARE(messages[0].content, std::string("Explain Reciprocal Allocation"));
        QVERIFY(!messages[1].error);
        QCOMPARE(m_service->server.requestCount(), std::size_t(2));
    }

    void leavingTheScreenForgetsTheConversation() {
        HelpCenterScreen screen(*m_ctx);
        screen.show();
        screen.sendMessage("What are the submission deadlines?");
        QTRY_VERIFY(!screen.chat().pending());
        // Moving to "/ask-ai" keeps the conversation; moving to "/" empties it and brings back the
        // empty-state greeting.
        m_ctx->setCurrentRoute("/ask-ai");
        QCOMPARE(screen.chat().messages().size(), std::size_t(2));
        m_ctx->setCurrentRoute("/");
        QVERIFY(screen.chat().messages().empty());
        QVERIFY(findLabel(screen.conversation(), "How can I help you today?"));
    }

    // Renders the screen in both themes when ORVANE_SCREENSHOT_DIR is set.
    void screenshots() {
        const QString dir = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
        // Without the variable the test is skipped, so normal runs write no files.
        if (dir.isEmpty()) QSKIP("ORVANE_SCREENSHOT_DIR is not set");
        for (const char* theme : {"light", "dark"}) {
            applyTheme(theme);
            HelpCenterScreen empty(*m_ctx);
            empty.resize(1100, 760);
            empty.show();
            // Short waits let layout and painting settle before grab() captures the widget.
            QTest::qWait(50);
            QVERIFY(empty.grab().save(dir + "/helpcenter-empty-" + theme + ".png"));

            HelpCenterScreen screen(*m_ctx);
            screen.resize(1100, 760);
            screen.show();
            // The first send fails so the capture also contains an error reply above the answer.
            answer(503, R"({"success":false,"error":{"message":"The assistant is resting"}})");
            screen.sendMessage("How do I map Cost Buckets?");
            QTRY_VERIFY(!screen.chat().pending());
            // Enough sources to wrap onto a second row.
            Json many = kAnswer;
            for (const char* title : {"Cost Bucket Definitions", "Allocation Methods Handbook", "Submission Calendar 2025",
                                      "Shafafiya Technical Manual"})
                many["data"]["sources"].push_back({{"title", title}, {"category", "reference"}, {"relevance", 0.5}});
            answer(200, many.dump());
            screen.sendMessage("List the 15 Cost Buckets");
            QTRY_VERIFY(!screen.chat().pending());
            // Expands the reasoning path when the button exists; if it is not found the capture is
            // taken collapsed.
            if (auto* fold = findButton(screen.conversation(), "View reasoning path (2 steps)"))
                QTest::mouseClick(fold, Qt::LeftButton);
            // Unsent text left in the input shows the composer with content.
            screen.input()->setPlainText("And the 14 cost types?");
            QTest::qWait(100);
            QVERIFY(screen.grab().save(dir + "/helpcenter-chat-" + theme + ".png"));
        }
    }
};

QTEST_MAIN(HelpCenterScreenTest)
#include "test_helpcenterscreen.moc"
