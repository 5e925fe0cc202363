#include "installer/Unit1.h"

#include "common/SetupLog.h"
#include "distribution/Manifest.h"
#include "installer/StartSetup.h"
#include "vcl/Application.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

TSetupWindow* SetupWindow = nullptr;

namespace {

// One part of the window as the description gives it; the class of its
// control is the class of its field. Parent is the index of the parent part in
// the description, or -1 for the window itself.
struct TPartDescription {
    int32_t Parent;
    int32_t Left, Top, Width, Height;
    const char* Text; // in code page 949
    bool TitleFont;
    TAlign Align;
    TBevelCut OuterBevel, InnerBevel;
    int32_t BevelWidth, BorderWidth;
};

constexpr int32_t NoParent = -1;
constexpr int32_t DesignTextHeight = 13;

// The window itself.
struct TWindowDescription {
    int32_t Left, Top, Width, Height;
    const char* FontName;
    int32_t FontHeight;
};
constexpr TWindowDescription Window{588, 200, 397, 184, "MS Sans Serif", -11};

// The parts, in the order of the window's fields. The texts are those of the
// description in code page 949, as every Korean text of the program.
const TPartDescription Parts[] = {
    // Outter
    {NoParent, 0, 0, 397, 184, "", false, TAlign::Client, TBevelCut::Raised, TBevelCut::None, 1, 1},
    // Inner
    {0, 2, 2, 393, 180, "", false, TAlign::Client, TBevelCut::Lowered, TBevelCut::None, 1, 0},
    // StaticTitle
    // "VELTO 설치 프로그램"
    {1, 16, 15, 119, 17, "VELTO \xBC\xB3\xC4\xA1 \xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5", true, TAlign::None, TBevelCut::None,
     TBevelCut::None, 0, 0},
    // HLine
    {1, 16, 32, 361, 8, "", false, TAlign::None, TBevelCut::None, TBevelCut::None, 0, 0},
    // CheckBox1
    {1, 32, 48, 17, 17, "", false, TAlign::None, TBevelCut::None, TBevelCut::None, 0, 0},
    // CheckBox2
    {1, 32, 72, 17, 17, "", false, TAlign::None, TBevelCut::None, TBevelCut::None, 0, 0},
    // CheckBox3
    {1, 32, 96, 17, 17, "", false, TAlign::None, TBevelCut::None, TBevelCut::None, 0, 0},
    // Progress
    {1, 32, 152, 329, 13, "", false, TAlign::None, TBevelCut::None, TBevelCut::None, 0, 0},
    // StaticProgress
    // "설치 진행률"
    {1, 32, 128, 67, 17, "\xBC\xB3\xC4\xA1 \xC1\xF8\xC7\xE0\xB7\xFC", false, TAlign::None, TBevelCut::None,
     TBevelCut::None, 0, 0},
    // StaticText1
    // "설치된 파일 및 설치에 필요한 디스크 공간 확인"
    {1, 50, 50, 253, 17,
     "\xBC\xB3\xC4\xA1\xB5\xC8 \xC6\xC4\xC0\xCF \xB9\xD7 \xBC\xB3\xC4\xA1\xBF\xA1 \xC7\xCA\xBF\xE4\xC7\xD1 "
     "\xB5\xF0\xBD\xBA\xC5\xA9 \xB0\xF8\xB0\xA3 \xC8\xAE\xC0\xCE",
     false, TAlign::None, TBevelCut::None, TBevelCut::None, 0, 0},
    // StaticText2
    // "설치에 필요한 파일을 복사"
    {1, 50, 74, 145, 17, "\xBC\xB3\xC4\xA1\xBF\xA1 \xC7\xCA\xBF\xE4\xC7\xD1 \xC6\xC4\xC0\xCF\xC0\xBB \xBA\xB9\xBB\xE7",
     false, TAlign::None, TBevelCut::None, TBevelCut::None, 0, 0},
    // StaticText3
    // "새로운 설정을 저장하고 적용"
    {1, 50, 98, 157, 17,
     "\xBB\xF5\xB7\xCE\xBF\xEE \xBC\xB3\xC1\xA4\xC0\xBB \xC0\xFA\xC0\xE5\xC7\xCF\xB0\xED \xC0\xFB\xBF\xEB", false,
     TAlign::None, TBevelCut::None, TBevelCut::None, 0, 0},
};

} // namespace

TSetupWindow::TSetupWindow()
    : FWindowFont(AdoptFont(std::make_unique<TFont>(Window.FontName, Window.FontHeight, false))),
      FTitleFont(AdoptFont(std::make_unique<TFont>(Window.FontName, Window.FontHeight, true))),
      FScaleNumerator(ScreenPixelsPerInch() == 96 ? DesignTextHeight : FWindowFont->TextHeight())
{
    static_assert(sizeof Parts / sizeof Parts[0] == PartCount, "one description per part");
    SetFont(FWindowFont);
    SetBounds(Scaled(Window.Left), Scaled(Window.Top), Scaled(Window.Width), Scaled(Window.Height));

    TBuiltParts built{};
    Outter = Build<TPanel>(built, 0);
    Inner = Build<TPanel>(built, 1);
    StaticTitle = Build<TStaticText>(built, 2);
    HLine = Build<TBevel>(built, 3);
    CheckBox1 = Build<TCheckBox>(built, 4);
    CheckBox2 = Build<TCheckBox>(built, 5);
    CheckBox3 = Build<TCheckBox>(built, 6);
    Progress = Build<TProgressBar>(built, 7);
    StaticProgress = Build<TStaticText>(built, 8);
    StaticText1 = Build<TStaticText>(built, 9);
    StaticText2 = Build<TStaticText>(built, 10);
    StaticText3 = Build<TStaticText>(built, 11);

    OnCreate = [this](TForm* Sender) { FormCreate(Sender); };
    OnActivate = [this](TForm* Sender) { FormActivate(Sender); };
    SetMessageHandler(WM_STARTSETUP, [this](TMessage& Message) { WMStartSetup(Message); });
}

template <class T> T* TSetupWindow::Build(TBuiltParts& Built, std::size_t Index)
{
    const TPartDescription& part = Parts[Index];
    auto control = std::make_unique<T>(part.Parent == NoParent ? static_cast<TWinControl*>(this) : Built[part.Parent]);
    if constexpr (std::is_same_v<T, TPanel>)
        control->SetFrame(part.OuterBevel, part.InnerBevel, Scaled(part.BevelWidth), Scaled(part.BorderWidth));
    T* const built = control.get();
    Place(std::move(control), Built, Index);
    return built;
}

// The steps that every class of part shares stand here once, not in each
// instance of Build.
void TSetupWindow::Place(std::unique_ptr<TWinControl> Control, TBuiltParts& Built, std::size_t Index)
{
    const TPartDescription& part = Parts[Index];
    Control->SetBounds(Scaled(part.Left), Scaled(part.Top), Scaled(part.Width), Scaled(part.Height));
    Control->SetText(part.Text);
    if (part.TitleFont) Control->SetFont(FTitleFont);
    Control->SetAlign(part.Align);
    Built[Index] = Adopt(std::move(Control));
}

int32_t TSetupWindow::Scaled(int32_t Value) const
{
    return MulDiv(Value, FScaleNumerator, DesignTextHeight);
}

void TSetupWindow::FormCreate(TForm*)
{
    SetLeft(0);
    SetTop(0);
}

void TSetupWindow::FormActivate(TForm*)
{
    PostMessageA(Handle(), WM_STARTSETUP, 0, 0);
}

void TSetupWindow::WMStartSetup(TMessage&)
{
    // Any program on the desktop may post or send the message, and the
    // sequence pumps messages in its pauses and waits: a second start would
    // run a nested installation over the first one's staged files and
    // records. The first message starts it; every later one is only logged.
    if (FStarted) {
        WriteLog("a second start message: ignored");
        return;
    }
    FStarted = true;
    const TRunMode mode = Quiet ? TRunMode::Quiet : Passive ? TRunMode::Passive : TRunMode::Window;
    if (RunInstallation(*this, mode, TimeoutSeconds, Places) || Passive) Close();
}

void TSetupWindow::MarkStep(int32_t Step, bool Checked)
{
    TCheckBox* const marks[] = {CheckBox1, CheckBox2, CheckBox3};
    marks[Step - 1]->SetChecked(Checked);
}

void TSetupWindow::AddToProgressMax(int32_t Size)
{
    Progress->SetMax(AddSize(Progress->Max(), Size));
}

void TSetupWindow::DownloadProgress(int32_t Chunk, int32_t, int32_t)
{
    const int64_t sum = static_cast<int64_t>(Progress->Position()) + Chunk;
    Progress->SetPosition(static_cast<int32_t>(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
}

void TSetupWindow::DrawPending() noexcept
{
    TForm::DrawPending();
}

void TSetupWindow::ProcessMessages()
{
    Application->ProcessMessages();
}
