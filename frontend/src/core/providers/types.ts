export interface CurlProvider {
  id: string;
  name?: string;
  curl: string;
  responseContentPath: string;
  streaming: boolean;
  isCustom?: boolean;
}

export interface ProviderSelection {
  provider: string;
  variables: Record<string, string>;
  /** Secret variables whose values the credential store holds for this selection (set when it is loaded). */
  storedSecrets?: string[];
}
