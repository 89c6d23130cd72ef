import type { CurlProvider } from "./types";

const CHAT_BODY_MESSAGES = `"messages": [
      {"role": "system", "content": "{{SYSTEM_PROMPT}}"},
      {"role": "user", "content": [
        {"type": "text", "text": "{{TEXT}}"},
        {"type": "image_url", "image_url": {"url": "data:image/png;base64,{{IMAGE}}"}}
      ]}
    ]`;

const CHAT_BODY = `{
    "model": "{{MODEL}}",
    ${CHAT_BODY_MESSAGES}
  }`;

function chat(id: string, curl: string, responseContentPath = "choices[0].message.content"): CurlProvider {
  return { id, curl, responseContentPath, streaming: true };
}

export const BUILT_IN_AI_PROVIDERS: readonly CurlProvider[] = Object.freeze([
  chat(
    "openai",
    `curl https://api.openai.com/v1/chat/completions \\
  -H "Content-Type: application/json" \\
  -H "Authorization: Bearer {{API_KEY}}" \\
  -d '${CHAT_BODY}'`,
  ),
  chat(
    "claude",
    `curl https://api.anthropic.com/v1/messages \\
  -H "x-api-key: {{API_KEY}}" \\
  -H "anthropic-version: 2023-06-01" \\
  -H "anthropic-dangerous-direct-browser-access: true" \\
  -H "content-type: application/json" \\
  -d '{
    "model": "{{MODEL}}",
    "system": "{{SYSTEM_PROMPT}}",
    "messages": [
      {"role": "user", "content": [
        {"type": "text", "text": "{{TEXT}}"},
        {"type": "image", "source": {"type": "base64", "media_type": "image/png", "data": "{{IMAGE}}"}}
      ]}
    ],
    "max_tokens": 1024
  }'`,
    "content[0].text",
  ),
  chat(
    "grok",
    `curl https://api.x.ai/v1/chat/completions \\
  -H "Content-Type: application/json" \\
  -H "Authorization: Bearer {{API_KEY}}" \\
  -d '${CHAT_BODY}'`,
  ),
  chat(
    "gemini",
    `curl https://generativelanguage.googleapis.com/v1beta/openai/chat/completions \\
  -H "Authorization: Bearer {{API_KEY}}" \\
  -H "Content-Type: application/json" \\
  -d '${CHAT_BODY}'`,
  ),
  chat(
    "mistral",
    `curl https://api.mistral.ai/v1/chat/completions \\
  -H "Content-Type: application/json" \\
  -H "Authorization: Bearer {{API_KEY}}" \\
  -d '{
    "model": "{{MODEL}}",
    "messages": [
      {"role": "system", "content": "{{SYSTEM_PROMPT}}"},
      {"role": "user", "content": [
        {"type": "text", "text": "{{TEXT}}"},
        {"type": "image_url", "image_url": "data:image/png;base64,{{IMAGE}}"}
      ]}
    ]
  }'`,
  ),
  chat(
    "cohere",
    `curl -X POST https://api.cohere.com/v2/chat \\
  -H "Authorization: Bearer {{API_KEY}}" \\
  -H "Content-Type: application/json" \\
  -d '{
    "model": "{{MODEL}}",
    "preamble": "{{SYSTEM_PROMPT}}",
    "messages": [
      {"role": "user", "content": [
        {"type": "text", "text": "{{TEXT}}"},
        {"type": "image_url", "image_url": {"url": "data:image/png;base64,{{IMAGE}}"}}
      ]}
    ]
  }'`,
    "message.content[0].text",
  ),
  chat(
    "groq",
    `curl https://api.groq.com/openai/v1/chat/completions \\
  -H "Content-Type: application/json" \\
  -H "Authorization: Bearer {{API_KEY}}" \\
  -d '{
    "model": "{{MODEL}}",
    ${CHAT_BODY_MESSAGES},
    "temperature": 1,
    "max_completion_tokens": 8192,
    "top_p": 1,
    "stream": true,
    "reasoning_effort": "medium",
    "stop": null
  }'`,
  ),
  chat(
    "perplexity",
    `curl -X POST https://api.perplexity.ai/chat/completions \\
  -H "Authorization: Bearer {{API_KEY}}" \\
  -H "Content-Type: application/json" \\
  -d '${CHAT_BODY}'`,
  ),
  chat(
    "openrouter",
    `curl https://openrouter.ai/api/v1/chat/completions \\
  -H "Content-Type: application/json" \\
  -H "Authorization: Bearer {{API_KEY}}" \\
  -d '${CHAT_BODY}'`,
  ),
  chat(
    "ollama",
    `curl -X POST http://localhost:11434/v1/chat/completions \\
  -H "Authorization: Bearer {{API_KEY}}" \\
  -H "Content-Type: application/json" \\
  -d '${CHAT_BODY}'`,
  ),
]);

function stt(id: string, name: string, curl: string, responseContentPath: string): CurlProvider {
  return { id, name, curl, responseContentPath, streaming: false };
}

export const BUILT_IN_STT_PROVIDERS: readonly CurlProvider[] = Object.freeze([
  stt(
    "openai-whisper",
    "OpenAI Whisper",
    `curl -X POST https://api.openai.com/v1/audio/transcriptions \\
  -H "Authorization: Bearer {{API_KEY}}" \\
  -F "file={{AUDIO}}" \\
  -F "model={{MODEL}}"`,
    "text",
  ),
  stt(
    "groq",
    "Groq Whisper",
    `curl -X POST https://api.groq.com/openai/v1/audio/transcriptions \\
  -H "Authorization: bearer {{API_KEY}}" \\
  -F "file={{AUDIO}}" \\
  -F "model={{MODEL}}" \\
  -F "temperature=0" \\
  -F "response_format=text" \\
  -F "language=en"`,
    "text",
  ),
  stt(
    "elevenlabs-stt",
    "ElevenLabs Speech-to-Text",
    `curl -X POST https://api.elevenlabs.io/v1/speech-to-text \\
  -H "xi-api-key: {{API_KEY}}" \\
  -F "file={{AUDIO}}" \\
  -F "model_id={{MODEL}}"`,
    "text",
  ),
  stt(
    "google-stt",
    "Google Speech-to-Text",
    `curl -X POST https://speech.googleapis.com/v1/speech:recognize \\
  -H "Authorization: Bearer {{API_KEY}}" \\
  -H "Content-Type: application/json" \\
  -H "x-goog-user-project: {{PROJECT_ID}}" \\
  -d '{
    "config": {"encoding": "LINEAR16", "sampleRateHertz": 16000, "languageCode": "en-US"},
    "audio": {"content": "{{AUDIO}}"}
  }'`,
    "results[0].alternatives[0].transcript",
  ),
  stt(
    "deepgram-stt",
    "Deepgram Speech-to-Text",
    `curl -X POST "https://api.deepgram.com/v1/listen?model={{MODEL}}" \\
  -H "Authorization: TOKEN {{API_KEY}}" \\
  -H "Content-Type: audio/wav" \\
  --data-binary {{AUDIO}}`,
    "results.channels[0].alternatives[0].transcript",
  ),
  stt(
    "azure-stt",
    "Azure Speech-to-Text",
    `curl -X POST "https://{{REGION}}.stt.speech.microsoft.com/speech/recognition/conversation/cognitiveservices/v1?language=en-US" \\
  -H "Ocp-Apim-Subscription-Key: {{API_KEY}}" \\
  -H "Content-Type: audio/wav" \\
  --data-binary {{AUDIO}}`,
    "DisplayText",
  ),
  stt(
    "speechmatics-stt",
    "Speechmatics",
    `curl -X POST https://asr.api.speechmatics.com/v2/jobs \\
  -H "Authorization: Bearer {{API_KEY}}" \\
  -F "data_file={{AUDIO}}" \\
  -F 'config={"type": "transcription", "transcription_config": {"language": "en"}}'`,
    "job.id",
  ),
  stt(
    "rev-ai-stt",
    "Rev.ai Speech-to-Text",
    `curl -X POST https://api.rev.ai/speechtotext/v1/jobs \\
  -H "Authorization: Bearer {{API_KEY}}" \\
  -F "media={{AUDIO}}" \\
  -F "options={{OPTIONS}}"`,
    "id",
  ),
  stt(
    "ibm-watson-stt",
    "IBM Watson Speech-to-Text",
    `curl -X POST https://api.us-south.speech-to-text.watson.cloud.ibm.com/v1/recognize \\
  -H "Authorization: Basic {{API_KEY}}" \\
  -H "Content-Type: audio/wav" \\
  --data-binary {{AUDIO}}`,
    "results[0].alternatives[0].transcript",
  ),
]);
