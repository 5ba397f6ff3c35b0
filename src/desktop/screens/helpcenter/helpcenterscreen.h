#pragma once
// The Help Center (/ask-ai): a chat with the maker's assistant service about
// DOH clinical costing. The conversation lives in memory and is gone when the
// screen is left; answers are awaited on a worker thread.

#include "assistance/helpcenter.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvane::desktop {

class ShellContext;

// The question box: grows with its text from 48 to 200 pixels; Enter sends,
// Shift+Enter starts a new line.
class ChatInput : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ChatInput(QWidget* parent = nullptr);

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fitHeight();
};

class HelpCenterScreen : public QWidget {
    Q_OBJECT
public:
    explicit HelpCenterScreen(ShellContext& ctx, QWidget* parent = nullptr);
    ~HelpCenterScreen() override;

    void sendMessage(const QString& text);
    void retryLastMessage();
    void clearConversation();

    const assistance::HelpChat& chat() const { return m_chat; }
    ChatInput* input() const { return m_input; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* clearButton() const { return m_clear; }
    QWidget* conversation() const { return m_content; }

private:
    void dispatch(assistance::HelpChat::Sent sent);
    void rebuild();
    QWidget* emptyState();
    QWidget* messageRow(const assistance::ChatMessage& message);
    void addAnswerDetails(const assistance::ChatMessage& message, QVBoxLayout* col, QWidget* bubble);
    void updateSendButton();
    assistance::AskContext context() const;

    ShellContext& m_ctx;
    assistance::HelpChat m_chat;
    QPushButton* m_clear;
    QScrollArea* m_scroll;
    QVBoxLayout* m_body;
    QWidget* m_content = nullptr;
    bool m_followNewest = true;
    // Ends the questions still on their way when the screen goes.
    std::shared_ptr<AtomicCancelToken> m_cancel = std::make_shared<AtomicCancelToken>();
    ChatInput* m_input;
    QPushButton* m_send;
};

}  // namespace orvane::desktop
