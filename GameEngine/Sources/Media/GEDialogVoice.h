// GEDialogVoice: what the text display asks of the stream that speaks its dialogues.
#pragma once

/// The dialogue voice: the part of a streamed music that the text display drives. GEMusic is the one the
/// text makes for itself (a dialogue stream); tests give their own through GEText::SetDialogStream.
class GEDialogVoice
{
public:
    virtual ~GEDialogVoice() = default;
    /// Fade true: fades out over the next frames; false: stops at once. 0 or a code.
    virtual int Stop(bool fade) = 0;
    /// Opens a voice file. 0 or a code.
    virtual int Load(const char* file, bool loop, float volume, bool stream) = 0;
    virtual int Play() = 0;
    virtual bool IsPlaying() = 0;
};
