#include "platform/runtime/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <unistd.h>

using namespace kelvara;

TEST(DocumentPaths, PathsAndLocalFileUrisOnly)
{
    const QString cwd = QStringLiteral("/home/user/work");
    struct Row {
        QString argument;
        QStringList expected;
    };
    const Row rows[] = {
        {QStringLiteral("pic.jpg"), {QStringLiteral("/home/user/work/pic.jpg")}},
        {QStringLiteral("../x/./y.jpg"), {QStringLiteral("/home/user/x/y.jpg")}},
        {QStringLiteral("/abs//folder/"), {QStringLiteral("/abs/folder")}},
        {QStringLiteral("a:b.jpg"), {QStringLiteral("/home/user/work/a:b.jpg")}},
        {QStringLiteral("file:///tmp/a%20b%C3%A9.jpg"), {QString::fromUtf8("/tmp/a bé.jpg")}},
        {QStringLiteral("FILE:///tmp/up.jpg"), {QStringLiteral("/tmp/up.jpg")}},
        {QStringLiteral("file://localhost/tmp/c.jpg"), {QStringLiteral("/tmp/c.jpg")}},
        // A relative file URI names a file of the launch's folder, not of the running program's.
        {QStringLiteral("file:pic.jpg"), {QStringLiteral("/home/user/work/pic.jpg")}},
        {QStringLiteral("file:../up%20one.jpg"), {QStringLiteral("/home/user/up one.jpg")}},
        {QStringLiteral("file://otherhost/tmp/c.jpg"), {}},
        {QStringLiteral("http://example.org/a.jpg"), {}},
        {QStringLiteral("sftp://host/a.jpg"), {}},
        {QString(), {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(documentPaths({row.argument}, cwd), row.expected) << row.argument.toStdString();
    EXPECT_EQ(documentPaths({QStringLiteral("b"), QStringLiteral("a")}, cwd),
              (QStringList{QStringLiteral("/home/user/work/b"), QStringLiteral("/home/user/work/a")}));
}

TEST(DocumentPaths, ReceivedUrisMustBeAbsoluteLocalFiles)
{
    const QStringList uris{QStringLiteral("file:///tmp/a%20b.jpg"), QStringLiteral("file:notes.txt"),
                           QStringLiteral("file:../x.jpg"), QStringLiteral("http://example.org/a.jpg"),
                           QStringLiteral("file://localhost/tmp/c.jpg")};
    EXPECT_EQ(localPathsFromUris(uris), (QStringList{QStringLiteral("/tmp/a b.jpg"), QStringLiteral("/tmp/c.jpg")}));
}

// A name that is no UTF-8 travels as escaped bytes: what the running program gets is what its
// own command line would have given for the same bytes.
TEST(DocumentPaths, HandedOverNamesArriveAsTheCommandLineGivesThem)
{
    const QByteArray names[] = {"/tmp/lat\xe9in.jpg", "/tmp/\xff\xfe/x.jpg", "/tmp/a b%20#1?.jpg",
                                "/tmp/\xc3\xa9t\xc3\xa9.jpg"};
    for (const QByteArray& name : names) {
        const QString uri = QString::fromStdString(fileUri(name.toStdString()));
        const QStringList own = documentPaths({QFile::decodeName(name)}, QStringLiteral("/"));
        ASSERT_EQ(own.size(), 1);
        EXPECT_EQ(localPathsFromUris({uri}), own) << uri.toStdString();
    }
}

// A later launch's hand-over, made as that launch makes it (libdbus, its own connection),
// while this process goes on answering as the running program does.
HandOverOutcome handOverMeanwhile(const QString& service, const std::vector<std::string>& paths)
{
    auto outcome = std::async(std::launch::async, [&] { return handOverTo(service.toStdString(), paths); });
    while (outcome.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return outcome.get();
}

TEST(SingleInstance, SecondLaunchHandsItsDocumentsToTheFirst)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    const QString service = QStringLiteral("org.kelvara.Test%1").arg(getpid());
    EXPECT_EQ(handOverMeanwhile(service, {"/tmp/a.jpg"}), HandOverOutcome::NoOwner);

    SingleInstance first(service);
    ASSERT_EQ(first.claim(), SingleInstance::Role::First);
    QSignalSpy received(&first, &SingleInstance::documentsReceived);
    QSignalSpy activated(&first, &SingleInstance::activateRequested);

    // Names a URI could take apart: spaces, quotes, '#', '?', '%', a colon and non-ASCII.
    const QStringList paths{QString::fromUtf8("/tmp/a b/été.jpg"), QStringLiteral("/tmp/folder#1"),
                            QStringLiteral("/tmp/it's \"x\"?%20:y.jpg")};
    std::vector<std::string> given;
    for (const QString& path : paths)
        given.push_back(path.toStdString());
    ASSERT_EQ(handOverMeanwhile(service, given), HandOverOutcome::Taken);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), paths);
    // Documents bring their own windows forward; the program as it is stays put.
    EXPECT_EQ(activated.count(), 0);

    // The bytes of a name that is no UTF-8 reach the running program whole.
    const QByteArray odd = "/tmp/lat\xe9in.jpg";
    ASSERT_EQ(handOverMeanwhile(service, {odd.toStdString()}), HandOverOutcome::Taken);
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received.at(1).at(0).toStringList(), QStringList{QFile::decodeName(odd)});

    ASSERT_EQ(handOverMeanwhile(service, {}), HandOverOutcome::Taken);
    EXPECT_EQ(received.count(), 2);
    EXPECT_EQ(activated.count(), 1);
}

TEST(SingleInstance, AProgramThatDoesNotAnswerLeavesTheLaunchUnanswered)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    const QString service = QStringLiteral("org.kelvara.Busy%1").arg(getpid());
    SingleInstance first(service);
    ASSERT_EQ(first.claim(), SingleInstance::Role::First);
    // This thread, the owner's, is busy in the call itself and answers nothing meanwhile,
    // however long the call waits: a short wait spares the test D-Bus's 25 seconds.
    EXPECT_EQ(handOverTo(service.toStdString(), {"/tmp/a.jpg"}, 200), HandOverOutcome::NotAnswered);
}

TEST(SingleInstance, NameIsFreeAgainWhenTheFirstEnds)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    const QString service = QStringLiteral("org.kelvara.Again%1").arg(getpid());
    {
        SingleInstance first(service);
        ASSERT_EQ(first.claim(), SingleInstance::Role::First);
    }
    SingleInstance next(service);
    EXPECT_EQ(next.claim(), SingleInstance::Role::First);
}
