// The business profile: one row with the id "default".
import { assignments, getDatabase } from "./db";

export interface BusinessInfo {
  id: string;
  company_name: string;
  industry: string;
  website: string;
  description: string;
  target_customer: string;
  value_prop: string;
  company_size: string;
  created_at: number;
  updated_at: number;
}

export type BusinessInfoFields = Partial<Pick<BusinessInfo, (typeof BUSINESS_FIELDS)[number]>>;

export const BUSINESS_FIELDS = ["company_name", "industry", "website", "description", "target_customer", "value_prop", "company_size"] as const;

export const INDUSTRIES = [
  "SaaS / Software",
  "Real Estate",
  "Insurance",
  "Financial Services",
  "Healthcare",
  "Recruiting / Staffing",
  "Marketing / Advertising",
  "Consulting",
  "E-commerce",
  "Manufacturing",
  "Other",
] as const;

export const COMPANY_SIZES = [
  { value: "1-10", label: "1\u201310 employees" },
  { value: "11-50", label: "11\u201350 employees" },
  { value: "51-200", label: "51\u2013200 employees" },
  { value: "201-500", label: "201\u2013500 employees" },
  { value: "500+", label: "500+ employees" },
] as const;

export async function getBusinessInfo(): Promise<BusinessInfo> {
  try {
    const db = await getDatabase();
    const rows = await db.select<BusinessInfo>(
      `SELECT id, ${BUSINESS_FIELDS.join(", ")}, created_at, updated_at FROM business_info WHERE id = ? LIMIT 1`,
      ["default"],
    );
    if (rows.length === 0) throw new Error("business_info default row not found");
    return rows[0];
  } catch (e) {
    console.error("Failed to get business info:", e);
    throw e;
  }
}

export async function updateBusinessInfo(fields: BusinessInfoFields): Promise<BusinessInfo> {
  const set = assignments(fields, BUSINESS_FIELDS, (_c, v) => String(v));
  if (set.values.length === 0) return getBusinessInfo();
  try {
    const db = await getDatabase();
    await db.execute(`UPDATE business_info SET ${set.sql} WHERE id = ?`, [...set.values, "default"]);
  } catch (e) {
    console.error("Failed to update business info:", e);
    throw e;
  }
  return getBusinessInfo();
}
