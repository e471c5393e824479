/*
 * Gives the label its text handling and registers the classes of the label, the button and the
 * picture box. A label holds its own text: SetText and OnClone copy it in, RenderContent draws it,
 * _Release and the destructor release it. The button reuses all of this and adds a tab stop and
 * two key actions.
 */
#include "ux/controls/ux.control.button.h"

#include "engine/system/prototype.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.draw.h"

namespace UX
{
TLabel::TLabel() { ClassName = TName("TLabel"); }

TLabel::~TLabel() { text.Release(); }

void TLabel::SetText(const TLocalization& value) { text.CopyFrom(value); }

void TLabel::RenderContent() { DrawLocalizedText(ContentRect, Current, text); }

void TLabel::OnClone(TControl* source)
{
    if (auto* label = dynamic_cast<TLabel*>(source))
        text.CopyFrom(label->text);
}

void TLabel::_Release()
{
    TControl::_Release();
    text.Release();
}

void TLabel::_CheckRecord()
{
    TControl::_CheckRecord();
    // Cleared without a release, so that nothing read from the record is later freed as this
    // label's own text.
    text.literal = nullptr;
}

TButton::TButton()
{
    // The TLabel constructor has already set its own name; replacing it lets checks by ClassName
    // tell a button from a plain label.
    ClassName = TName("TButton");
    Flags |= kTabStop;
}

void TButton::RegisterActions()
{
    AddAction(TName("$OnClick"), "Space", 0);
    AddAction(TName("$OnClick"), "Enter", 0);
}

TPictureBox::TPictureBox() { ClassName = TName("TPictureBox"); }

namespace
{
TLabel sLabelPrototype;
TClusterClass<TLabel, "UX::TLabel"> sLabelInfo(&sLabelPrototype);
TButton sButtonPrototype;
TClusterClass<TButton, "UX::TButton"> sButtonInfo(&sButtonPrototype);
TPictureBox sPictureBoxPrototype;
TClusterClass<TPictureBox, "UX::TPictureBox"> sPictureBoxInfo(&sPictureBoxPrototype);
struct TRegistration
{
    TRegistration()
    {
        // Static objects of one source file are built from top to bottom, so the three class infos
        // exist when this runs.
        for (TClassInfo* info : {static_cast<TClassInfo*>(&sLabelInfo), static_cast<TClassInfo*>(&sButtonInfo),
                                 static_cast<TClassInfo*>(&sPictureBoxInfo)})
            TControl::AddControlMembers(info, "UX::TControl::");
    }
} sRegistration;
TControlManagerTemplate<TLabel> sLabelManager("TLabel", &sLabelInfo);
TControlManagerTemplate<TPictureBox> sPictureBoxManager("TPictureBox", &sPictureBoxInfo);
TControlManagerTemplate<TButton> sButtonManager("TButton", &sButtonInfo);
}  // namespace

TClassInfo* TLabel::GetClassInfo() { return &sLabelInfo; }
TClassInfo* TButton::GetClassInfo() { return &sButtonInfo; }
TClassInfo* TPictureBox::GetClassInfo() { return &sPictureBoxInfo; }
}  // namespace UX
