/*
 * Plays a movie inside a UX::TVideo control, in its rectangle or over the whole screen, with
 * subtitles, buttons and keys. One TVideoPlayer serves all controls and keeps a TVideoState for
 * each, which every function here reaches through GetVideoState. OpenVideo fills that state, the
 * button and key handlers change the movie, and RenderContent draws its current picture. Whatever
 * changes the playing state must call RefreshVideoButtons afterwards, as the buttons do not follow
 * by themselves.
 */
#include "farm/gamelogic/movies/videoplayer.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/system/format.h"
#include "engine/localization/localization.h"
#include "engine/movie/movie.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.composite.h"
#include "ux/ux.draw.h"
#include "ux/ux.services.h"

namespace
{

// The movie control's keys: pause and play, skip to what comes next, end the movie.
const TName kKeyPause("Space");
const TName kKeySkip("Right");
const TName kKeyEnd("Esc");

const UX::TColor kWhite{1.0f, 1.0f, 1.0f, 1.0f};
const UX::TColor kBlack{0.0f, 0.0f, 0.0f, 1.0f};

// Null unless the last OpenVideo succeeded. The movie object outlives a failed open, so
// state->movie alone does not tell whether there is something to play.
TMovie* OpenMovie(UX::TVideo* video)
{
    TVideoState* state = GetVideoState(video);
    return state->open && state->movie ? state->movie : nullptr;
}

void DrawPicture(TTexture* texture, float left, float top, float right, float bottom)
{
    // Each corner is x, y and then the texture coordinates, going round from the top left.
    const float a[4] = {left, top, 0.0f, 0.0f}, b[4] = {right, top, 1.0f, 0.0f};
    const float c[4] = {right, bottom, 1.0f, 1.0f}, d[4] = {left, bottom, 0.0f, 1.0f};
    UX::GetCanvas()->DrawImageQuad(texture, a, b, c, d, kWhite);
}

// The subtitle text style of a look of the subtitle label's style (0 full screen, 1 window).
const UX::TTransition& TextStyle(UX::TVideo* video, int look)
{
    const UX::TTransitionStyle& style = video->labSubtitles ? video->labSubtitles->_Style() : UX::TTransitionStyle::GetDefault();
    return style.aTransition[look];
}

// Holds no playback data of its own beyond the map: the methods get the control, or find it from
// the sender, and look up its state.
class TVideoPlayer : public UX::TVideoMethods
{
public:
    void Initialize(UX::TVideo* video) override
    {
        TVideoState* state = GetVideoState(video);
        state->movie = nullptr;
        state->open = 0;
        if (video->btnPlay)
            video->btnPlay->ClickEvent.Add(this, &TVideoPlayer::OnPlay);
        if (video->btnPause)
            video->btnPause->ClickEvent.Add(this, &TVideoPlayer::OnPause);
        if (video->btnFullScreen)
            video->btnFullScreen->ClickEvent.Add(this, &TVideoPlayer::OnFullScreen);
        video->UpdateEvent.Add(this, &TVideoPlayer::OnFrame);
    }
    void OnShow(UX::TVideo* video) override
    {
        const int on = GetVideoState(video)->fullScreen;
        // SetVideoFullScreen returns early when the value is unchanged, so switching away and back
        // forces a new layout. In full screen this restores the window bounds, saves them again
        // and takes the present screen size. Listeners of fullScreenChanged are called twice.
        SetVideoFullScreen(video, !on);
        SetVideoFullScreen(video, on);
    }
    void OnHide(UX::TVideo* video) override
    {
        // Stopped, not closed: the state stays open, so the movie can be played again when the
        // control returns.
        if (TMovie* movie = OpenMovie(video))
        {
            movie->Stop();
            RefreshVideoButtons(video);
        }
    }
    void OnPointerDown(UX::TVideo* video) override { ToggleVideoPlay(video); }
    void RenderContent(UX::TVideo* video) override;
    void Forget(UX::TVideo* video) override
    {
        // Destroys the state, so pointers from GetVideoState are dead after this. Clearing the
        // mark makes the next lookup start afresh.
        states.erase(video);
        video->aPlayerState[0] = 0;
    }

    int OnPlay(UX::TControl* sender, void*)
    {
        if (UX::TVideo* video = Owner(sender))
        {
            if (TMovie* movie = OpenMovie(video))
                movie->Play();
            RefreshVideoButtons(video);
        }
        return 0;
    }
    int OnPause(UX::TControl* sender, void*)
    {
        if (UX::TVideo* video = Owner(sender))
        {
            if (TMovie* movie = OpenMovie(video))
                movie->Pause(1);
            RefreshVideoButtons(video);
        }
        return 0;
    }
    int OnFullScreen(UX::TControl* sender, void*)
    {
        if (UX::TVideo* video = Owner(sender))
            SetVideoFullScreen(video, !GetVideoState(video)->fullScreen);
        return 0;
    }
    // Every frame: the keys, while the control shows an open movie.
    int OnFrame(UX::TControl* sender, void*)
    {
        auto* video = dynamic_cast<UX::TVideo*>(sender);
        if (!video || !OpenMovie(video))
            return 0;
        // A hidden or hiding ancestor hides the control too, so the whole chain is checked before
        // any key counts.
        for (UX::TControl* c = video; c; c = c->pParent)
            if (!(c->Flags & UX::kVisible) || (c->Flags & UX::kHiding))
                return 0;
        // At most one key acts per frame, with pause first, then skip, then end.
        if (InputWentDown(kKeyPause))
        {
            // The key is the control's, not that of its button holding the focus (which would play
            // what the key pauses).
            UX::TManagerState* ux = UX::GetManagerState();
            if (UX::TControl* focus = ux ? ux->GetFocus() : nullptr; focus && focus->IsDescendantOf(video))
                ux->SetFocus(nullptr);
            ToggleVideoPlay(video);
        }
        else if (InputWentDown(kKeySkip))
            GetVideoState(video)->skipRequested.Fire(video, nullptr);
        else if (InputWentDown(kKeyEnd))
            EndVideo(video);
        return 0;
    }
    // Button events arrive with the button as sender; the nearest TVideo above it is the control
    // it belongs to, or null if there is none.
    static UX::TVideo* Owner(UX::TControl* button)
    {
        for (UX::TControl* c = button; c; c = c->pParent)
            if (auto* video = dynamic_cast<UX::TVideo*>(c))
                return video;
        return nullptr;
    }

    std::map<const UX::TVideo*, std::unique_ptr<TVideoState>> states;
};

// Never destroyed: controls that outlive the libraries' statics still call it.
TVideoPlayer& Player()
{
    static TVideoPlayer* player = new TVideoPlayer;
    return *player;
}

void TVideoPlayer::RenderContent(UX::TVideo* video)
{
    TVideoState* state = GetVideoState(video);
    TMovie* movie = OpenMovie(video);
    TTexture* texture = movie ? movie->GetTexture() : nullptr;
    if (!texture)
        return;
    // Null between subtitles, in which case only the picture is drawn.
    const char16_t* text = state->subtitles.Find(float(movie->GetTime()));
    if (!state->fullScreen)
    {
        // In the window the subtitle goes in a strip 50 high that begins 20 below the picture,
        // outside the control's own rectangle.
        const UX::TRect& r = video->FrameRect;
        DrawPicture(texture, r.x, r.y, r.x + r.width, r.y + r.height);
        if (text)
            UX::DrawText(UX::TRect{r.x, r.y + r.height + 20.0f, r.width, 50.0f}, TextStyle(video, 1), text);
        return;
    }
    float width = 0.0f, height = 0.0f;
    GetMenuScreenSize(&width, &height);
    const float screen[4] = {0.0f, 0.0f, width, height};
    UX::GetCanvas()->FillRect(screen, kBlack);
    float picture[4];
    LetterboxRect(width, height, picture);
    DrawPicture(texture, picture[0], picture[1], picture[0] + picture[2], picture[1] + picture[3]);
    if (text)
    {
        // The strip begins 10 below the picture but is at least 100 high. On 1600 x 1200 the bars
        // are 150, so it starts at 1200 - 140 = 1060; on 1920 x 1080 there are no bars and it
        // covers the picture from 980 down.
        const float top = height - std::max(picture[1] - 10.0f, 100.0f);
        UX::DrawText(UX::TRect{0.0f, top, width, height - top}, TextStyle(video, 0), text);
    }
    // Checked after drawing, so the frame that finds the movie ended is still drawn over the whole
    // screen and the next one in the window.
    if (movie->GetState() == kMovieEnded)
        SetVideoFullScreen(video, 0);
}
}  // namespace


// Never returns null. The state is held by a unique_ptr, so its address stays the same while other
// controls come and go in the map.
TVideoState* GetVideoState(UX::TVideo* video)
{
    auto& states = Player().states;
    // A control the player has not seen yet starts afresh, even where a control went before it.
    auto found = states.find(video);
    // Both the map entry and the control's own mark are needed: an entry without the mark belongs
    // to an earlier control at the same address and is replaced below.
    if (found != states.end() && video->aPlayerState[0])
        return found->second.get();
    video->aPlayerState[0] = 1;
    return (states[video] = std::make_unique<TVideoState>()).get();
}

UX::TVideoMethods& VideoPlayer()
{
    return Player();
}

bool SubtitlePath(const char* moviePath, const char* language, char out[kMoviePathSize])
{
    std::string path = moviePath ? moviePath : "";
    const std::string replacement = std::string(".") + (language ? language : "") + ".srt";
    // "movies/intro.ogv" with "en" gives "movies/intro.en.srt". The search goes on behind the
    // inserted text, so a language containing ".ogv" cannot make it loop forever.
    for (size_t at = path.find(".ogv"); at != std::string::npos; at = path.find(".ogv", at + replacement.size()))
        path.replace(at, 4, replacement);
    // The terminating zero needs a place too, so 127 characters fit and 128 do not; out is then an
    // empty string.
    if (path.size() >= size_t(kMoviePathSize))
    {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

void LetterboxRect(float screenWidth, float screenHeight, float rect[4])
{
    // 0.5625 is 9/16. A 1600 x 1200 screen gives a picture 900 high at y 150; on 2100 x 900 the
    // height would be 1181.25, so it becomes 1600 x 900 at x 250.
    float width = screenWidth, height = screenWidth * 0.5625f;
    if (height > screenHeight)
    {
        height = screenHeight;
        width = screenHeight * 16.0f / 9.0f;
    }
    rect[0] = (screenWidth - width) * 0.5f;
    rect[1] = (screenHeight - height) * 0.5f;
    rect[2] = width;
    rect[3] = height;
}

void OpenVideo(UX::TVideo* video, const char* moviePath)
{
    if (!video)
        return;
    TVideoState* state = GetVideoState(video);
    // The movie object is created once for each state and reused for later files. Without a movie
    // manager it stays null and the control simply has nothing open.
    if (!state->movie)
        state->movie = (gMovieManager ? gMovieManager->CreateMovie(TName("$movie.ux")) : nullptr);
    // Reset before the attempt, so a movie that fails to open leaves neither the old open mark nor
    // the old subtitles behind.
    state->open = 0;
    state->subtitles.Clear();
    if (state->movie)
    {
        state->movie->Open(moviePath, 0);
        state->open = state->movie->IsOpen() ? 1 : 0;
    }
    char subtitles[kMoviePathSize];
    if (state->open && SubtitlePath(moviePath, CurrentLanguageName(), subtitles))
        state->subtitles.Load(subtitles);
    RefreshVideoButtons(video);
}

void RefreshVideoButtons(UX::TVideo* video)
{
    TMovie* movie = OpenMovie(video);
    const bool open = movie && movie->IsOpen();
    const bool playing = open && movie->IsPlaying();
    // Play and pause are never shown together, and without an open movie all three buttons are
    // hidden.
    UX::SetShown(video->btnPlay, open && !playing, 0);
    UX::SetShown(video->btnPause, open && playing, 0);
    UX::SetShown(video->btnFullScreen, open, 0);
}

void ToggleVideoPlay(UX::TVideo* video)
{
    TMovie* movie = OpenMovie(video);
    if (!movie)
        return;
    // Any state other than playing, such as paused or ended, leads to Play.
    if (movie->GetState() == kMoviePlaying)
        movie->Pause(1);
    else
        movie->Play();
    RefreshVideoButtons(video);
}

void EndVideo(UX::TVideo* video)
{
    if (TMovie* movie = OpenMovie(video))
        movie->Stop();
    // Also done without an open movie, so the control cannot be left covering the screen.
    SetVideoFullScreen(video, 0);
    RefreshVideoButtons(video);
}

void SetVideoFullScreen(UX::TVideo* video, int on)
{
    TVideoState* state = GetVideoState(video);
    // Reduced to 0 or 1 because it is compared with the stored value; 2 would otherwise count as a
    // change from 1.
    on = on ? 1 : 0;
    if (state->fullScreen == on)
        return;
    state->fullScreen = on;
    // A reference, not a copy: the saving below reads the old bounds through it, the centring at
    // the end the current ones.
    UX::TRect& layout = video->Layout.Offset;
    if (on)
    {
        state->saved[0] = layout.x;
        state->saved[1] = layout.y;
        state->saved[2] = layout.width;
        state->saved[3] = layout.height;
        video->Flags |= UX::kFixedLayout;
        // Over the whole screen the control and its buttons lie outside the panel that holds it: the
        // pointer reaches them there all the same.
        state->savedHitOutside = video->Flags & UX::kHitOutsideParent;
        video->Flags |= UX::kHitOutsideParent;
        float width = 0.0f, height = 0.0f;
        GetMenuScreenSize(&width, &height);
        video->SetBounds(0.0f, 0.0f, width, height, 1);
    }
    else
    {
        // Both flags are cleared first, then the hit flag returns only if the control had it
        // before full screen.
        video->Flags &= ~(UX::kFixedLayout | UX::kHitOutsideParent);
        video->Flags |= state->savedHitOutside;
        video->SetBounds(state->saved[0], state->saved[1], state->saved[2], state->saved[3], 1);
    }
    video->UpdateLayout(1);
    // Centres both buttons for the new size: on a width of 1920 a button 100 wide goes to x = 910.
    for (UX::TControl* button : {static_cast<UX::TControl*>(video->btnPlay), static_cast<UX::TControl*>(video->btnPause)})
        if (button)
            button->SetPosition((layout.width - button->Layout.Offset.width) * 0.5f,
                                (layout.height - button->Layout.Offset.height) * 0.5f);
    // Fired last, so that listeners find the new bounds and the new fullScreen value in place.
    state->fullScreenChanged.Fire(video, nullptr);
}
