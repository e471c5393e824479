/*
 * Lets tests run the real drawing code and then look at what it drew. Constructing a
 * TRecordingCanvas puts it into the global gOverlayCanvas, and its destructor puts the former
 * canvas back, so the code under test draws into it without being told. The drawing overrides pass
 * through Add, which stores the common values and the current font, and then fill in extra fields
 * through the reference it returns. The setters for size, font and user colours change state but
 * leave no entry in calls. Tests read calls directly or take copies, in drawing order, with Find
 * and OfKind.
 */
#pragma once
// A canvas that records what the console and the overlay draw: one record per call, with the
// font selected at that moment, and a fixed text width of 7 pixels a character.

#include <cstring>
#include <string>
#include <vector>

#include "engine/console/overlaycanvas.h"

// One flat record serves every kind, so fields that a kind does not use keep their defaults. The
// meaning of x1 and y1 depends on the kind: right and bottom for a rect or image, the end point
// for a line, the radius in x1 for a circle and the axis length in x1 for axes.
struct TCanvasCall
{
    std::string kind;   // "text", "rect", "text3d", "image", "line", "line3d", "circle", "box", "axes", "arrow", "flush"
    float x = 0, y = 0, x1 = 0, y1 = 0;
    float z = 0, z1 = 0;
    float color[4] = {};
    std::string text;
    int alignment = 0;
    std::string font;
    // Kept for comparing addresses; nothing here reads through it, so a test may pass a made-up
    // pointer such as 0x10.
    void* texture = nullptr;
    int shaderKind = -1;   // images: the canvas shader kind
    TVector side;   // arrows: the side vector, head length and width factor
    float head = 0, widthFactor = 0;
};

class TRecordingCanvas : public TOverlayCanvas
{
public:
    // The initialiser reads the global before the body overwrites it. Nested canvases must
    // therefore be destroyed in reverse order of creation, or the global ends up pointing at a
    // dead one.
    TRecordingCanvas() : previous(gOverlayCanvas) { gOverlayCanvas = this; }
    ~TRecordingCanvas() override { gOverlayCanvas = previous; }

    void SetCanvasSize(float w, float h) override { width = w, height = h; }
    float GetCanvasWidth() override { return width; }
    void SetFont(const char* face, int size) override { font = std::string(face) + " " + std::to_string(size); }
    void SetDefaultFont() override { font = "default"; }
    int GetTextWidth(const char* text) override { return 7 * int(strlen(text)); }
    void SetUserColors(const float (*table)[4], int count) override
    {
        // The count is noted even when it is 0. In that case the loop does not run, table is not
        // read and userColors is left empty.
        userColorCounts.push_back(count);
        userColors.clear();
        for (int i = 0; i < count; ++i)
            userColors.push_back({table[i][0], table[i][1], table[i][2], table[i][3]});
    }
    void WriteTextRect(float l, float t, float r, float b, const float c[4], const char* text) override
    {
        Add("rect", l, t, r, b, c, text);
    }
    void WriteText(float x, float y, const float c[4], const char* text, int alignment) override
    {
        Add("text", x, y, 0, 0, c, text).alignment = alignment;
    }
    void WriteText3D(const TVector& p, const float c[4], const char* text, int alignment) override
    {
        TCanvasCall& call = Add("text3d", p.x, p.y, 0, 0, c, text);
        call.z = p.z;
        call.alignment = alignment;
    }
    void DrawImage(TTexture* texture, float l, float t, float r, float b, const float c[4], int shaderKind) override
    {
        TCanvasCall& call = Add("image", l, t, r, b, c, "");
        call.texture = texture;
        call.shaderKind = shaderKind;
    }
    void DrawLine(float x0, float y0, float x1, float y1, const float c[4]) override { Add("line", x0, y0, x1, y1, c, ""); }
    void DrawLine3D(const TVector& a, const TVector& b, const float c[4]) override
    {
        TCanvasCall& call = Add("line3d", a.x, a.y, b.x, b.y, c, "");
        call.z = a.z;
        call.z1 = b.z;
    }
    void DrawCircle(float x, float y, float r, const float c[4]) override { Add("circle", x, y, r, 0, c, ""); }
    void DrawArrowBarb(const TVector& from, const TVector& to, const TVector& side, float head, const float c[4],
                       float width) override
    {
        TCanvasCall& call = Add("arrow", from.x, from.y, to.x, to.y, c, "");
        call.z = from.z;
        call.z1 = to.z;
        call.side = side;
        call.head = head;
        call.widthFactor = width;
    }
    void DrawBox(const TVector& a, const TVector& b, const float c[4]) override
    {
        TCanvasCall& call = Add("box", a.x, a.y, b.x, b.y, c, "");
        call.z = a.z;
        call.z1 = b.z;
    }
    void DrawMatrixAxes(const TMatrix& frame, float length) override
    {
        const float none[4] = {};
        // Only x and y of the translation row are kept, and z stays 0. The call carries no colour,
        // so four zeros are recorded.
        Add("axes", frame.m[3][0], frame.m[3][1], length, 0, none, "");
    }
    void Flush() override
    {
        const float none[4] = {};
        Add("flush", 0, 0, 0, 0, none, "");
    }

    // The calls of one kind whose text is the given one.
    std::vector<TCanvasCall> Find(const std::string& kind, const std::string& text) const
    {
        // The result holds copies, so it stays valid after a test clears calls or draws again.
        std::vector<TCanvasCall> found;
        for (const TCanvasCall& call : calls)
            if (call.kind == kind && call.text == text)
                found.push_back(call);
        return found;
    }
    std::vector<TCanvasCall> OfKind(const std::string& kind) const
    {
        std::vector<TCanvasCall> found;
        for (const TCanvasCall& call : calls)
            if (call.kind == kind)
                found.push_back(call);
        return found;
    }

    std::vector<TCanvasCall> calls;
    std::vector<std::vector<float>> userColors;
    std::vector<int> userColorCounts;   // the count of every SetUserColors, in order
    std::string font = "default";
    float width = 0, height = 0;
    TOverlayCanvas* previous;

private:
    // The returned reference points into calls and is good only until the next Add, which may move
    // the storage. Both c and text must be valid: four floats are copied, because call.color is a
    // real array of that size, and text becomes a std::string.
    TCanvasCall& Add(const char* kind, float x, float y, float x1, float y1, const float c[4], const char* text)
    {
        TCanvasCall call;
        call.kind = kind;
        call.x = x, call.y = y, call.x1 = x1, call.y1 = y1;
        memcpy(call.color, c, sizeof(call.color));
        call.text = text;
        call.font = font;
        calls.push_back(call);
        return calls.back();
    }
};
