/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_ZAVO_CRM_ORIGIN?: string;
  readonly VITE_ZAVO_API_ORIGIN?: string;
  readonly VITE_ZAVO_BRAND_LINE?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
