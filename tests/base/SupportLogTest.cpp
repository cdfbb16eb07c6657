// The support log: what it keeps of a secret, the bound on its files, a
// write that cannot happen, and the message boxes it records.
#include "base/SupportLog.h"
#include "base/LogMasking.h"
#include "platform/LoggedPrompter.h"
#include "support/FakePrompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(LogMasking, KeysKeepTheirLastTwoCharactersAndSecretsNothing) {
    struct Case {
        const char* name;
        const char* value;
        const char* logged;
    };
    const Case fields[] = {
        {"Chave", "A7K2M9QX", "******QX"},
        {"chave", "AB", "**"},
        {"key", "x", "*"},
        {"key", "", ""},
        {"requestKey", "0123456789", "********89"},
        {"token", "abcdef", "****ef"},
        {"senha", "s3nh@ Boa", "(omitida)"},
        {"Password", "", "(omitida)"},
        {"pin", "1234", "(omitida)"},
        {"strNome", "78045302", "78045302"},
        {"thisCont_cpf_cnpj", "123.456.789-09", "(14 caracteres)"},
        {"thisCont_nom_endereco", "Rua A", "(5 caracteres)"},
        {"thisCont_razao_nome", "Ana", "(3 caracteres)"},
        {"thisCont_num_telefone", "(21) 2512-3344", "(14 caracteres)"},
        {"thisCont_email", "a@b.br", "(6 caracteres)"},
        {"strDiretorioDestino", "vbs", "vbs"},
    };
    for (const Case& c : fields)
        EXPECT_EQ(
            LogMasking::field(QString::fromUtf8(c.name), QString::fromUtf8(c.value)).toStdString(),
            c.logged)
            << c.name << "=" << c.value;

    const std::pair<const char*, const char*> texts[] = {
        {"/client/xt_upload_1_15_01.php?ie=86123452&contador=123&chave=Z3P8W1RT&gias=3_2025",
         "/client/xt_upload_1_15_01.php?ie=86123452&contador=(3 caracteres)&chave=******RT&gias="
         "3_2025"},
        {"CHAVE = A7K2M9QX; Chave: A7K2M9QX, chave='A7K2M9QX'",
         "CHAVE = ******QX; Chave: ******QX, chave='******QX'"},
        {"Falha: senha: abc", "Falha: senha: (omitida)"},
        {"[thisCont_cpf_cnpj=(14 caracteres) senha=(omitida)]",
         "[thisCont_cpf_cnpj=(14 caracteres) senha=(omitida)]"},
        {"[strNome=1 Chave=A7K2M9QX]", "[strNome=1 Chave=******QX]"},
        {"ok (senha=abc, pin=99; key=\"XYZ12\")",
         "ok (senha=(omitida), pin=(omitida); key=\"***12\")"},
        {"http://escritorio:s3nh@proxy.local:3128/x",
         "http://escritorio:(omitida)@proxy.local:3128/x"},
        {"chave=******QX", "chave=******QX"}, // masking twice changes nothing
        {"nada a esconder: ie=1", "nada a esconder: ie=1"},
    };
    for (const auto& [in, out] : texts)
        EXPECT_EQ(LogMasking::text(QString::fromUtf8(in)).toStdString(), out);
}

class SupportLogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { SupportLog::open(QString()); }
    QString folder() const { return dir.filePath(QStringLiteral("registros")); }
    QByteArray file(const QString& name) const {
        QFile f(QDir(folder()).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

TEST_F(SupportLogTest, RotationKeepsTheFilesWithinTheirBound) {
    const SupportLog::Limits limits{8192, 3};
    SupportLog::open(folder(), limits);
    const QString filler(150, QLatin1Char('x'));
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(SupportLog::write(
            QStringLiteral("teste"),
            QStringLiteral("linha %1 %2").arg(i, 4, 10, QLatin1Char('0')).arg(filler)));
    const QStringList files = QDir(folder()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{QStringLiteral("dadav.log"), QStringLiteral("dadav.log.1"),
                                  QStringLiteral("dadav.log.2")}));
    for (const QString& f : files)
        EXPECT_LE(QFileInfo(QDir(folder()).filePath(f)).size(), limits.fileBytes)
            << f.toStdString();
    // The newest lines are in the current file, the oldest are gone, and a
    // line is never split between two files.
    EXPECT_TRUE(file(QStringLiteral("dadav.log")).contains("linha 0999 "));
    EXPECT_TRUE(file(QStringLiteral("dadav.log")).endsWith("x\n"));
    EXPECT_TRUE(file(QStringLiteral("dadav.log.2")).startsWith("20"));
    for (const QString& f : files)
        EXPECT_FALSE(file(f).contains("linha 0000 ")) << f.toStdString();
}

TEST_F(SupportLogTest, AWriteThatCannotHappenIsDroppedQuietly) {
    // Off until opened: nothing is written anywhere.
    EXPECT_FALSE(SupportLog::write(QStringLiteral("teste"), QStringLiteral("nada")));
    // A folder that is a file cannot hold the log.
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SupportLog::open(folder());
    EXPECT_FALSE(SupportLog::write(QStringLiteral("teste"), QStringLiteral("nada")));
}

// Whatever an earlier version or the umask left, the log is the user's
// alone after every line; folders the log makes are so from the start.
TEST_F(SupportLogTest, TheLogIsTheUsersAlone) {
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    ASSERT_TRUE(QDir().mkpath(folder()));
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    QFile old(QDir(folder()).filePath(QStringLiteral("dadav.log")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    ::chmod(QFile::encodeName(old.fileName()).constData(), 0644);
    SupportLog::open(folder());
    ASSERT_TRUE(SupportLog::write(QStringLiteral("teste"), QStringLiteral("linha")));
    EXPECT_EQ(mode(folder()), 0700u);
    EXPECT_EQ(mode(old.fileName()), 0600u);

    const QString fresh = dir.filePath(QStringLiteral("dados/registros"));
    SupportLog::open(fresh);
    ASSERT_TRUE(SupportLog::write(QStringLiteral("teste"), QStringLiteral("linha")));
    EXPECT_EQ(mode(dir.filePath(QStringLiteral("dados"))), 0700u);
    EXPECT_EQ(mode(fresh), 0700u);
    EXPECT_EQ(mode(QDir(fresh).filePath(QStringLiteral("dadav.log"))), 0600u);
}

TEST_F(SupportLogTest, EveryBoxShownIsLoggedOnceWithItsKeysMasked) {
    SupportLog::open(folder());
    FakePrompter shown;
    LoggedPrompter prompter(shown);
    shown.answerNext(MsgAnswer::Yes);
    EXPECT_EQ(prompter.show(
                  {QStringLiteral("Deseja excluir?"), QString(), MsgIcon::None, MsgButtons::YesNo}),
              MsgAnswer::Yes);
    prompter.show({QStringLiteral("Falha no envio.\r\nURL ...?chave=Z3P8W1RT"),
                   QStringLiteral("ERROR"), MsgIcon::Critical, MsgButtons::Ok});
    ASSERT_EQ(shown.messages().size(), 2);
    const QList<QByteArray> lines = file(QStringLiteral("dadav.log")).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(" mensagem [mensagem, sim/não] Deseja excluir?"))
        << lines[0].data();
    EXPECT_TRUE(lines[1].endsWith(
        QStringLiteral(" mensagem [erro] ERROR: Falha no envio. | URL ...?chave=******RT")
            .toUtf8()))
        << lines[1].data();
}

} // namespace
