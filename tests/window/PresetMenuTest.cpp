// The presets in the tester window: the expression's context menu lists them by name, choosing
// one sets the expression, the template and the mode, and "Save as preset..." keeps the current
// ones under a name. The window's layout and tab order are WindowLayoutTest's.

#include <QMenu>

#include "Tester/Presets.h"
#include "WindowTestSupport.h"
#include "app/NamesDialogs.h"

using namespace WindowTest;

namespace {

const std::string kHeader = "kelmo-regex-tester preset 1\n";

// The user's preset folder of one test (XDG_CONFIG_HOME), with two presets in it.
class TUserPresets {
 public:
  TUserPresets() {
    had_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    saved_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home.path()));
    QDir().mkpath(Folder());
    QFile::setPermissions(Folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Write("year-first", kHeader +
                            "description: Title (Year) to Year - Title\n"
                            "expression: ^(.+?) \\((\\d{4})\\)\n"
                            "template: $2 - $1\nmode: replace\n"
                            "test: Alien (1979).avi\n  verdict: match\n"
                            "  new name: 1979 - Alien.avi\n");
    Write("title", kHeader + "expression: (?P<title>\\w+)\n");
  }
  ~TUserPresets() {
    if (had_)
      qputenv("XDG_CONFIG_HOME", saved_);
    else
      qunsetenv("XDG_CONFIG_HOME");
  }
  QString Folder() const { return Home.filePath(QStringLiteral("kelmo-regex-tester/presets")); }
  QString File(const char* Name) const {
    return Folder() + QLatin1Char('/') + QLatin1String(Name) + QStringLiteral(".preset");
  }
  void Write(const char* Name, const std::string& Text) const { WriteBytes(File(Name), Text); }

  QTemporaryDir Home;

 private:
  bool had_ = false;
  QByteArray saved_;
};

// The entries of the context menu's "Presets" submenu, and its "Save as preset..." action.
QMenu* PresetsMenu(QMenu& Menu) {
  return Menu.findChild<QMenu*>(QStringLiteral("PresetsMenu"));
}

QAction* Entry(QMenu& Menu, const QString& Text) {
  for (QAction* action : Menu.actions())
    if (action->text() == Text) return action;
  return nullptr;
}

}  // namespace

class PresetMenuTest : public QObject {
  Q_OBJECT

 private slots:
  void menuListsPresetsByNameAndDamagedFilesGreyed() {
    TFixture fixture;
    TUserPresets presets;
    presets.Write("damaged", kHeader + "expression: a\ncolour: red\n");
    auto form = fixture.MakeForm();
    std::unique_ptr<QMenu> menu = form->ExpressionContextMenu();
    QMenu* list = PresetsMenu(*menu);
    QVERIFY(list != nullptr);
    QStringList names;
    for (QAction* action : list->actions()) names << action->text();
    QCOMPARE(names, QStringList({QStringLiteral("title"), QStringLiteral("year-first"),
                                 presets.File("damaged") +
                                     QStringLiteral(":3: unknown field \"colour\"")}));
    QVERIFY(!list->actions().last()->isEnabled());
    QCOMPARE(list->actions().at(1)->toolTip(), QStringLiteral("Title (Year) to Year - Title"));
    QVERIFY(Entry(*menu, QStringLiteral("Save as preset...")) != nullptr);
  }

  void choosingPresetSetsExpressionTemplateAndMode() {
    TFixture fixture;
    TUserPresets presets;
    auto form = fixture.MakeForm();
    QVERIFY(form->FindMode);
    std::unique_ptr<QMenu> menu = form->ExpressionContextMenu();
    Entry(*PresetsMenu(*menu), QStringLiteral("year-first"))->trigger();
    QCOMPARE(B(form->ExpMemo->Text()), B("^(.+?) \\((\\d{4})\\)"));
    QCOMPARE(form->ReplaceEdit->text(), QStringLiteral("$2 - $1"));
    QVERIFY(!form->FindMode);
    QCOMPARE(form->ModeBtn->text(), QStringLiteral("Replace"));
    form->SourceEdit->SetText("Alien (1979).avi");
    QVERIFY(WaitIdle(*form));
    QCOMPARE(B(form->ResMemo->Text()), B("1979 - Alien.avi"));

    // A Find preset puts the window back in Find mode.
    menu = form->ExpressionContextMenu();
    Entry(*PresetsMenu(*menu), QStringLiteral("title"))->trigger();
    QVERIFY(form->FindMode);
    QCOMPARE(form->ModeBtn->text(), QStringLiteral("Find"));
    QVERIFY(WaitIdle(*form));
    QCOMPARE(B(form->ResMemo->Text()), B("Title: Alien\r\n"));
  }

  // With a preset of several rules chosen, the label's tool tip says which rule matches the test
  // string; the memo holds the first rule, and the find report is its own as always.
  void presetOfSeveralRulesSaysWhichRuleMatches() {
    TFixture fixture;
    TUserPresets presets;
    presets.Write("kinds",
                  kHeader +
                      "rule: film\nexpression: ^(?P<title>.+?)\\.(?P<year>\\d{4})\\.\n"
                      "rule: episode\nexpression: ^(?P<title>.+?)\\.S(?P<season>\\d\\d)\n");
    auto form = fixture.MakeForm();
    std::unique_ptr<QMenu> menu = form->ExpressionContextMenu();
    Entry(*PresetsMenu(*menu), QStringLiteral("kinds"))->trigger();
    const struct {
      const char* subject;
      const char* tip;
    } rows[] = {
        {"Show.S01E02.mkv", "kinds: rule 2 (episode) matches the test string"},
        {"Heat.1995.mkv", "kinds: rule 1 (film) matches the test string"},
        {"notes.txt", "kinds: no rule matches the test string"},
    };
    for (const auto& row : rows) {
      form->SourceEdit->SetText(row.subject);
      QVERIFY(WaitIdle(*form));
      // The tool tip's last line; a test string that nothing matches has where it stopped first.
      QCOMPARE(form->ExpLbl->toolTip().section(QLatin1Char('\n'), -1),
               QString::fromLatin1(row.tip));
      QVERIFY2(form->ExpLbl->accessibleDescription().endsWith(QLatin1String(row.tip)), row.subject);
    }
    // A preset of one rule adds nothing.
    menu = form->ExpressionContextMenu();
    Entry(*PresetsMenu(*menu), QStringLiteral("title"))->trigger();
    QVERIFY(WaitIdle(*form));
    QVERIFY(!form->ExpLbl->toolTip().contains(QStringLiteral("rule")));
  }

  void saveAsPresetKeepsExpressionTemplateModeAndTests() {
    TFixture fixture;
    TUserPresets presets;
    auto form = fixture.MakeForm();
    QStringList asked;
    TForm1::AskPresetName = [&asked](QWidget*) {
      asked << QStringLiteral("asked");
      return QStringLiteral("year-first");
    };
    form->ExpMemo->SetText("^(.+?) \\((\\d{4})\\)\r\n");
    form->ModeBtn->click();
    form->ReplaceEdit->setText(QStringLiteral("$2.$1"));
    std::unique_ptr<QMenu> menu = form->ExpressionContextMenu();
    Entry(*menu, QStringLiteral("Save as preset..."))->trigger();
    TForm1::AskPresetName = TForm1::DefaultAskPresetName;
    QCOMPARE(asked.size(), 1);
    QVERIFY(fixture.Errors.empty());
    const Presets::Preset saved =
        Presets::ReadFile(FileName(presets.File("year-first")), Presets::Origin::User);
    QCOMPARE(B(saved.Expression), B("^(.+?) \\((\\d{4})\\)\r\n"));
    QCOMPARE(B(saved.Template), B("$2.$1"));
    QCOMPARE(saved.EvaluationMode, Tester::Mode::Replace);
    // The preset kept its description and its test, which the new template now fails.
    QCOMPARE(B(saved.Description), B("Title (Year) to Year - Title"));
    QCOMPARE(saved.Tests.size(), std::size_t{1});
    QCOMPARE(B(*saved.Tests[0].NewName), B("1979 - Alien.avi"));

    // A name that cannot be a file's is refused in the error box.
    TForm1::AskPresetName = [](QWidget*) { return QStringLiteral("../x"); };
    Entry(*form->ExpressionContextMenu(), QStringLiteral("Save as preset..."))->trigger();
    TForm1::AskPresetName = TForm1::DefaultAskPresetName;
    QCOMPARE(fixture.Errors.size(), std::size_t{1});
  }

  // "Save as preset..." says what it wrote where, and saves over a shipped preset (as the user's
  // own, which hides it) only when the user says yes to a question that says so. The preset
  // saved is the chosen one from then on.
  void saveAsPresetSaysWhereAndAsksBeforeHidingAShippedOne_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");
    QTest::newRow("a new preset: nothing asked") << "new" << false << false << true;
    QTest::newRow("a shipped preset, yes: the user's own") << "shipped" << true << true << true;
    QTest::newRow("a shipped preset, no: nothing written") << "shipped" << false << true << false;
  }

  void saveAsPresetSaysWhereAndAsksBeforeHidingAShippedOne() {
    QFETCH(QString, name);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, saved);
    TFixture fixture;
    TUserPresets presets;
    QTemporaryDir prefix;
    const QString program = prefix.filePath(QStringLiteral("lib/kelmo-regex-tester"));
    QVERIFY(QDir().mkpath(program));
    TForm1::ProgramFolder = [program] { return program; };
    const QString shipped = QFile::decodeName(QByteArray::fromStdString(
                                Presets::ShippedFolders(FileName(program)).front())) +
                            QStringLiteral("/shipped.preset");
    QVERIFY(QDir().mkpath(QFileInfo(shipped).path()));
    QVERIFY(WriteBytes(shipped, kHeader + "expression: shipped\n"));
    QStringList questions, messages;
    TNamesDialogs::Confirm = [&](QWidget*, const QString& Text) {
      questions << Text;
      return answer;
    };
    TNamesDialogs::Notify = [&](QWidget*, const QString& Text) { messages << Text; };
    struct TRestore {
      ~TRestore() {
        TNamesDialogs::Confirm = nullptr;
        TNamesDialogs::Notify = nullptr;
        TForm1::AskPresetName = TForm1::DefaultAskPresetName;
      }
    } restore;
    TForm1::AskPresetName = [name](QWidget*) { return name; };
    auto form = fixture.MakeForm();
    form->ExpMemo->SetText("mine");
    Entry(*form->ExpressionContextMenu(), QStringLiteral("Save as preset..."))->trigger();
    QVERIFY(fixture.Errors.empty());
    QCOMPARE(questions,
             asked ? QStringList{QStringLiteral("\"shipped\" is a shipped preset: it is saved as "
                                                "your own, which hides the shipped one until it "
                                                "is put back. Save?")}
                   : QStringList());
    const QString file = presets.Folder() + QLatin1Char('/') + name + QStringLiteral(".preset");
    QCOMPARE(QFileInfo::exists(file), saved);
    QCOMPARE(
        messages,
        saved
            ? QStringList{QStringLiteral("Saved the preset \"%1\" (0 tests) in %2").arg(name, file)}
            : QStringList());
    QCOMPARE(form->Inputs().Preset, saved ? name.toStdString() : std::string());
    QFile shippedFile(shipped);
    QVERIFY(shippedFile.open(QIODevice::ReadOnly));
    QCOMPARE(shippedFile.readAll().toStdString(), kHeader + "expression: shipped\n");
  }

 private:
  static std::string FileName(const QString& Path) { return QFile::encodeName(Path).toStdString(); }
};

KELMO_WINDOW_TEST_MAIN(PresetMenuTest)
#include "PresetMenuTest.moc"
